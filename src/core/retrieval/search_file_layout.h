#pragma once
// What the search file's reader (search_file.cpp) and its builder (search_file_builder.cpp)
// share: the file's records as they lie in it, its hash and checksum, and the postings'
// encoding. For the search file's two units only.

#include "core/retrieval/search_file.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the search file is read in place: its numbers and text are little-endian");

namespace vorela::search_file_layout {

constexpr quint64 kMagic = 0x4953414c45524f56ull; // "VORELASI"
// Raise whenever what the file holds or means changes (the fields, folding, the grams, the
// key): an older file is then made again.
constexpr quint32 kFormat = 1;

struct Header {
    quint64 magic;
    quint32 format;
    quint32 headerSize;
    quint64 checksum; // of every byte after this field
    quint64 fileSize;
    quint64 tableDigest; // of the category table the category fields were made with
    quint64 docs, grams;
    quint64 libraryAt, libraryUnits;
    quint64 docsAt, gramsAt, postingsAt, postingBytes;
    quint64 changedAtAt, changedWasAt, changed;
    quint64 textAt, textUnits;
};
static_assert(sizeof(Header) % 8 == 0);
constexpr qsizetype kChecked = offsetof(Header, checksum) + sizeof(quint64);

struct DocRecord {
    quint64 key;
    quint64 textAt;    // unit offset of field 0's text; the fields follow each other
    quint64 changedAt; // index of field 0's first changed unit; the fields follow each other
    quint32 length[kSearchFields];
    quint32 changed[kSearchFields];
};
static_assert(sizeof(DocRecord) == 88);

struct GramRecord {
    quint64 gram;
    quint64 at; // into the postings
};

// A 64-bit hash eight bytes a step (as the scene cache's check), fed in any number of pieces.
class Hasher {
public:
    void word(quint64 w) {
        m_h = std::rotl(m_h ^ (w * 0x87C37B91114253D5ull), 31) * 0x4CF5AD432745937Full;
    }
    void bytes(const void *data, size_t n) {
        const char *p = static_cast<const char *>(data);
        word(n * 0xC2B2AE3D27D4EB4Full);
        if (n >= 32) {
            // Four lanes side by side: one chain of multiplies would wait on itself at every
            // step (a scene's note is a few kilobytes, and every scene is keyed at start).
            quint64 lane[4] = {m_h, m_h ^ 0x2545F4914F6CDD1Dull, m_h ^ 0x9E3779B97F4A7C15ull,
                               m_h ^ 0xD6E8FEB86659FD93ull};
            for (; n >= 32; p += 32, n -= 32) {
                for (int i = 0; i < 4; ++i) {
                    quint64 w;
                    std::memcpy(&w, p + 8 * i, 8);
                    lane[i] = std::rotl(lane[i] ^ (w * 0x87C37B91114253D5ull), 31) *
                              0x4CF5AD432745937Full;
                }
            }
            for (const quint64 l : lane)
                word(l);
        }
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        quint64 tail = 0;
        std::memcpy(&tail, p, n);
        word(tail);
    }
    quint64 value() const { return m_h ^ (m_h >> 29); }

private:
    quint64 m_h = 0x9E3779B97F4A7C15ull;
};

// The checksum of bytes, 8 at a time with the tail padded: the same whether given whole or
// in pieces that are multiples of 8.
class Checksum {
public:
    void add(const char *p, size_t n) {
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            m_h.word(w);
        }
        if (n > 0) {
            quint64 tail = 0;
            std::memcpy(&tail, p, n);
            m_h.word(tail ^ (quint64(n) << 56));
        }
    }
    quint64 value() const { return m_h.value(); }

private:
    Hasher m_h;
};

// The digest of the category table the category fields are made with.
quint64 tableDigest();

// Appends the posting of doc to a gram's list whose last doc was `last` (-1: none yet).
void putPosting(std::string &out, qint64 &last, quint32 doc, quint8 fields);
// Decodes a list of postings of a file of `docs` docs, appending to out; stops at the first
// one a damaged list gets wrong.
void decodePostings(QByteArrayView list, qsizetype docs, std::vector<Posting> &out);

} // namespace vorela::search_file_layout
