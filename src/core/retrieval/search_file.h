#pragma once
// The search index file: a derived, disposable file in the private data folder that keeps the
// search's work across runs. It holds, per scene it was made from (a "doc"), the scene's key
// (searchKeyOf), its eight searchable fields folded, with the units folding changed (so that a
// snippet shows the text as written), and a table from every code unit and every pair of
// adjacent units to the docs, and within each doc the fields, that hold it. A term of one or
// two units is then found in the table alone; a longer one is looked for only in the docs that
// hold all of its pairs. The file is made by search_file_builder.h; what the two share lies in
// search_file_layout.h.
//
// A file of its own rather than SQLite's full-text search: its trigram tokenizer cannot find
// two-character words (报价, 王总), and a bigram tokenizer of our own inside it would still
// have to verify substrings against a copy of the folded text. Like the scene cache it is
// versioned and checksummed; one that is missing, damaged, of another version, of another
// library or of another category table opens as none, and is made again without a word.
//
// Layout (little-endian; sections 8-aligned; offsets from the file's start):
//   header (kHeaderSize bytes): magic, format, checksum of everything after it, sizes and
//     offsets of the sections below
//   library: the library's hidden folder, UTF-16
//   docs: per doc its key, where its fields' folded text and changed units start, and the
//     length and number of changed units of each field
//   grams (count + 1 entries): gram, offset of its postings; ascending by gram, the last
//     entry only closing the postings of the one before
//   postings: per gram, its docs ascending, each as LEB128 of (gap << 1 | mixed) where gap is
//     the distance to the previous doc less one and `mixed` says that a byte of field bits
//     follows (else the gram is in the transcript alone)
//   changed units: positions (u32, ascending per field), then what each unit was (u16)
//   text: the folded fields of every doc, UTF-16

#include "core/retrieval/search.h"
#include "core/storage/mapped_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorela {

// The searchable fields by their place in _fields.
enum SearchFieldAt {
    kBodyField,
    kTextField,
    kEventField,
    kTitleField,
    kPlaceField,
    kPeopleField,
    kSubjectField,
    kCategoryField,
    kSearchFields
};
inline constexpr quint8 kTitleBits = (1u << kTitleField) | (1u << kEventField);
inline constexpr quint8 kMiddleBits = (1u << kBodyField) | (1u << kPlaceField) |
                                      (1u << kPeopleField) | (1u << kSubjectField) |
                                      (1u << kCategoryField);
inline constexpr quint8 kTextBit = 1u << kTextField;

// What the search reads from a scene, hashed: its stem and the values of the keys its fields
// are made of (a transcript left on disk by the place it names, which names the result file's
// size and time). Two scenes of one key have the same fields. Reads the map only.
quint64 searchKeyOf(const Scene &scene);

// Grams: a code unit, or a pair of adjacent units.
inline quint64 unitGram(char16_t u) {
    return u;
}
inline quint64 pairGram(char16_t a, char16_t b) {
    return (quint64(1) << 32) | (quint64(a) << 16) | b;
}

// One posting: a doc and the fields (bits by SearchFieldAt) where the gram occurs.
struct Posting {
    quint32 doc;
    quint8 fields;
};

// An opened search file: immutable once open, so it may be read from any thread.
class SearchFile {
public:
    // The file at path made for the library's hidden folder `libraryId`; none when it is
    // missing, of another version, library or category table, or damaged in any way. The
    // whole file is checked once, read through a small buffer, so that its pages stay out of
    // this process's memory until a search touches them.
    static std::shared_ptr<const SearchFile> open(const QString &path, const QString &libraryId);
    // The same for the bytes of such a file.
    static std::shared_ptr<const SearchFile> fromBytes(const QByteArray &bytes,
                                                       const QString &libraryId);

    qsizetype size() const { return m_docs; }
    qsizetype grams() const { return m_grams; }
    qsizetype bytes() const { return m_bytes.size(); }
    quint64 key(qsizetype doc) const;
    // Field f of a doc, folded; empty for a doc or field out of range.
    QStringView folded(qsizetype doc, int f) const;
    std::array<QStringView, kSearchFields> foldedFields(qsizetype doc) const;
    // Units of field f as written, from `from`, at most `length` of them.
    QString unfolded(qsizetype doc, int f, qsizetype from, qsizetype length) const;
    // The postings of a gram, encoded; empty when no doc holds it.
    QByteArrayView postings(quint64 gram) const;
    // Decodes postings, appending to out; stops at the first one a damaged list gets wrong.
    void decode(QByteArrayView postings, std::vector<Posting> &out) const;
    // The i-th gram of the table (ascending) with its postings.
    std::pair<quint64, QByteArrayView> gramList(qsizetype i) const;
    // What folding changed in field f of a doc: positions ascending and the units they were.
    void changedUnits(qsizetype doc, int f, std::vector<quint32> &at,
                      std::vector<quint16> &was) const;

private:
    SearchFile() = default;
    static std::shared_ptr<const SearchFile> parse(QByteArray bytes,
                                                   std::shared_ptr<const void> backing,
                                                   const QString &libraryId, bool checked);
    const char *doc(qsizetype d) const;

    QByteArray m_bytes; // not owned when mapped: m_backing keeps them
    std::shared_ptr<const void> m_backing;
    qsizetype m_docs = 0, m_grams = 0;
    const char *m_docTable = nullptr;
    const char *m_gramTable = nullptr;
    const char *m_postings = nullptr;
    quint64 m_postingBytes = 0;
    const char *m_changedAt = nullptr;
    const char *m_changedWas = nullptr;
    quint64 m_changed = 0;
    const char16_t *m_text = nullptr;
    quint64 m_textUnits = 0;
};

// The name of the search file in a private data folder.
QString searchFileName(const QString &dataDir);

} // namespace vorela
