#pragma once

// What Save Emails and extract may do to the address list as they write it: keep each
// address once, sort, leave out what is not an address. The scan itself lists every piece.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

class TextWriter;
class ExternalSorter;
class LineSieve;

struct AddressChoices
{
    bool unique = false;    // each piece once, where it first comes
    bool sorted = false;    // in the byte order of the saved encoding
    bool validOnly = false; // only pieces that pass IsValidAddress
    // With unique: pieces that differ in letter case alone count once (foldedCase), the
    // first met kept as it is; sorted then orders them by their folded case. With lists to
    // leave out: a piece is left out whatever the case of its letters in the list.
    bool ignoreCase = false;
    // Lists of addresses to leave out, a line each: compared as the pieces are saved
    // (encoded, folded as Ignore case folds them when it is chosen).
    QStringList leaveOut;

    bool any() const { return unique || sorted || validOnly || !leaveOut.isEmpty(); }
    // "Unique, Ignore case, Sorted, Valid only, Leave out" for the choices made, empty for
    // none.
    QString names() const;
};

// One plain rule, not a full parser: one "@"; a local part of 1 to 64 characters of
// letters, digits and !#$%&'*+-/=?^_`{|}~ and dots, no dot first, last or after a dot;
// a domain of dot-separated labels of letters, digits and hyphens, 1 to 63 characters
// each, no hyphen first or last in a label, at least two labels, the last of two letters
// or more; 254 characters at most in all. Letters may be any script's.
bool IsValidAddress(QStringView piece);

// The text with each character in its Unicode simple case folding (QChar::toCaseFolded):
// pieces that differ in letter case alone fold alike.
QString foldedCase(QStringView text);

// Writes pieces to a text writer, each followed by CR LF, with the choices applied, encoded
// as the writer writes (the system code page, or UTF-8). Sorting and keeping pieces once
// compare the pieces as encoded (as `LC_ALL=C sort` orders a saved list) and work in bounded
// memory on lists of any length.
class AddressListWriter
{
  public:
    // runBytes bounds the memory of a sort (see ExternalSorter), listBytes that of the
    // lists to leave out (see LineSieve). Throws the open or read error of a list.
    AddressListWriter(const AddressChoices &choices, const TextWriter &write,
                      qsizetype runBytes = 64 << 20, qsizetype listBytes = qsizetype(256) << 20);
    ~AddressListWriter();
    void add(QStringView piece);
    // Writes what is held back; the number of pieces written in all.
    qint64 finish();
    // Pieces added (and not left out as invalid) that held characters the encoding cannot
    // store: they were encoded with substitutes.
    qint64 unstorable() const { return m_unstorable; }
    // Pieces left out as found in the lists to leave out, once finished.
    qint64 leftOutAsListed() const { return m_listed; }
    // "3 addresses held characters that Windows-1252 cannot store: they were saved with ?
    // in their place".
    static QString unstorableMessage(qint64 pieces);
    // "2 addresses left out as found in the lists to leave out".
    static QString listedMessage(qint64 pieces);

  private:
    void keep(QStringView piece);                // a piece not left out as listed
    void keepUtf16(QByteArrayView utf16);        // the same, as the sieve hands it back
    QByteArray listKey(QStringView piece) const; // what the lists are compared with
    // Appends piece as the writer writes it; false when it needed substitutes.
    bool encode(QByteArray &bytes, QStringView piece);
    // A piece already encoded, as a line; position is the sorter's, whose lowest bit says
    // that the piece needed substitutes.
    void writeEncoded(QByteArrayView bytes, quint64 position = 0);
    void endLine();     // CR LF after the piece gathered last
    void lineWritten(); // counted, and handed on once enough is gathered
    void flushPending();
    bool foldsCase() const { return m_choices.unique && m_choices.ignoreCase; }

    AddressChoices m_choices;
    const TextWriter &m_write;
    qsizetype m_runBytes;
    std::unique_ptr<ExternalSorter> m_sorter;
    QByteArray m_encoded;
    QByteArray m_pending; // lines written, encoded, not yet handed on
    qint64 m_added = 0;
    qint64 m_written = 0;
    qint64 m_unstorable = 0;
    qint64 m_listed = 0;
    bool m_utf8 = false;
    std::unique_ptr<LineSieve> m_sieve; // the lines of the lists to leave out
    QString m_kept;                     // a piece handed back by the sieve
};
