#pragma once
// Reading and cutting the card's recordings: Opus audio in an Ogg stream (RFC 3533, RFC 7845).
//
// Only what the transcription step needs: the stream's pages checked one by one, the length
// of the recording, a date its OpusTags comment gives, and the stream cut at page boundaries
// into pieces that are each a whole Ogg Opus stream of their own (a transcription service
// takes at most so many bytes at once).
//
// Invariants:
//  - Nothing is allocated from a size the file states: a page is at most 65,307 bytes by its
//    layout and is only ever looked at in place; pages are read one at a time, so a file of
//    any shape costs no memory beyond itself and the pieces asked for.
//  - Every check that fails throws OpusFormatError with a Chinese text that says what is wrong
//    and where (the page's number, counted from 1), never a crash.
//  - A piece is the header pages followed by a run of whole audio pages. Its pages are
//    numbered again from 0 and their checksums computed again; granule positions are kept,
//    so a decoder knows where in the recording the piece starts, and the last page of a
//    piece is marked as the end of its stream.
//  - A piece starts only where an audio packet starts (never on a page that continues a
//    packet), so no packet is cut in two.

#include "core/base/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

// A recording that is not a readable Ogg Opus stream. Sending it again will not help, unlike
// a FormatError of a service's reply.
class OpusFormatError : public FormatError {
public:
    using FormatError::FormatError;
};

// The most bytes one piece sent to a transcription service may have: OpenAI's limit of
// 25 MB, counted in decimal megabytes so the request around the piece (a few hundred bytes of
// form fields) stays under 25 MiB too.
inline constexpr qint64 kOpusPieceLimit = 25'000'000;

// Opus's granule positions count samples at 48 kHz, whatever the input rate was.
inline constexpr int kOpusGranuleRate = 48000;

// One page of an Ogg stream, seen in place (the views point into the bytes it was read from).
struct OggPage {
    qsizetype offset = 0; // where the page starts in the stream
    QByteArrayView bytes; // the whole page, header to last byte of its body
    quint8 flags = 0;     // 0x01 continues a packet, 0x02 first page, 0x04 last page
    qint64 granule = -1;  // -1: no packet ends on this page
    quint32 serial = 0;
    quint32 sequence = 0;
    QByteArrayView lacing; // the segment table
    QByteArrayView body;

    bool continued() const { return flags & 0x01; }
    // Whether the page's last packet ends on it (its last lacing value is below 255).
    bool endsPacket() const { return !lacing.isEmpty() && quint8(lacing.back()) < 255; }
};

// The pages of a stream one at a time, each checked (capture pattern, version, size within
// the bytes, checksum). next() gives none at the end and throws OpusFormatError on a bad page.
class OggPageReader {
public:
    explicit OggPageReader(QByteArrayView bytes) : m_bytes(bytes) {}
    std::optional<OggPage> next();
    // How many pages were read so far.
    int count() const { return m_count; }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    int m_count = 0;
};

// The Ogg checksum (CRC-32, polynomial 0x04C11DB7, not reflected, initial value 0) of a page
// whose checksum field is taken as zero.
quint32 oggPageChecksum(QByteArrayView page);

// What an Ogg Opus recording says about itself.
struct OpusInfo {
    int channels = 0;
    int preSkip = 0;           // samples at 48 kHz the decoder drops at the start
    quint32 inputRate = 0;     // the rate of the audio before encoding (0: not stated)
    QString vendor;            // the encoder's name, from OpusTags
    QStringList comments;      // "NAME=value", as OpusTags holds them
    qint64 endGranule = 0;     // the last page's granule position
    qsizetype headerBytes = 0; // the header pages (OpusHead and OpusTags) take this many bytes
    int headerPages = 0;
    int pages = 0;

    // The recording's length: the last granule position less the pre-skip, at 48 kHz.
    double seconds() const;
    // The value of the first comment named `name` (compared without case), or none.
    std::optional<QString> comment(const QString &name) const;
    // When the recording began, from a "DATE" (or "CREATION_TIME") comment that holds a date
    // and a time ("2026-03-01T09:30:00", with or without seconds' fraction, a space for the
    // "T", and a "Z" or offset, turned to local time); none when no comment gives one.
    std::optional<QDateTime> taggedStart() const;
};

// Reads the whole stream: OpusHead and OpusTags first, then every page up to the end, checked
// as the reader does; one logical stream only. Throws OpusFormatError on anything else.
OpusInfo readOpus(QByteArrayView bytes);

// Where a piece of the stream lies, and when it starts.
struct OpusCut {
    qsizetype from = 0; // the first audio page's offset in the stream
    qsizetype to = 0;   // the offset just past its last page
    int firstPage = 0;  // the number (from 0) of its first page in the stream
    double offset = 0;  // seconds from the recording's start to the piece's first sample
    double seconds = 0; // how long the piece plays
    qint64 bytes = 0;   // the size of the piece with its header pages
};

// How to cut the stream into pieces of at most `limit` bytes each, header pages included.
// A stream that fits is one cut of the whole. Throws OpusFormatError when a single audio page
// with the header pages exceeds the limit (never with the default limit and a stream of this
// format) and on a bad stream.
QList<OpusCut> planOpusPieces(QByteArrayView bytes, const OpusInfo &info,
                              qint64 limit = kOpusPieceLimit);

// The bytes of one piece: the stream's header pages, then its pages from cut.from to cut.to,
// numbered again and checksums recomputed, the last one marked as the stream's end. A cut of
// the whole stream gives the stream unchanged.
QByteArray opusPiece(const QByteArray &bytes, const OpusInfo &info, const OpusCut &cut);
// The same bytes appended to `out` (a request being built around the piece, without a copy of
// the piece of its own).
void appendOpusPiece(QByteArray &out, const QByteArray &bytes, const OpusInfo &info,
                     const OpusCut &cut);

// A short recording of silence: a whole Ogg Opus stream (mono, 48 kHz, 20 ms frames of the
// Opus silence packet), for trying a transcription service without sending anything spoken.
// At most a page's worth (a few seconds).
QByteArray opusSilence(int milliseconds = 1000);

} // namespace vorela
