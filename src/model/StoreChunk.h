#pragma once

#include "primitives/SourceFile.h"
#include "primitives/TextFile.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// Where a chunk's lines lie in a file: the bytes [begin, end) of file, in encoding, decode
// to its lines, each between prefix and suffix, whose text and line ends have this checksum.
struct SourceStretch
{
    std::shared_ptr<const SourceFile> file;
    TextEncoding encoding = TextEncoding::Utf8;
    qint64 begin = 0;
    qint64 end = 0;
    quint64 checksum = 0;
    QString prefix, suffix;
};

// A chunk of a line store: up to a few thousand lines, as one text (Latin-1 bytes while
// every character fits, else UTF-16) with the end offset of each line. It is of one of two
// kinds: its text is its own (kept in memory, or in the spill file while it is out of it),
// or it is a stretch of a file (source), dropped when it leaves memory and read again.
//
// Its text changes only through the operations below, each of which leaves its copy in the
// spill file out of date and makes the text of a chunk that referred to a file its own; the
// cache (ChunkCache) alone moves it in and out of memory.
class StoreChunk
{
  public:
    // Its text while it is in memory.
    bool isWide() const { return m_isWide; }
    const QByteArray &narrow() const { return m_narrow; }
    const QString &wide() const { return m_wide; }
    const std::vector<int> &ends() const { return m_ends; }
    int lines() const { return m_resident ? int(m_ends.size()) : m_spilledLines; }
    int start(int k) const { return k == 0 ? 0 : m_ends[size_t(k - 1)]; }
    qsizetype size() const
    {
        return !m_resident ? m_spilledChars : m_isWide ? m_wide.size() : m_narrow.size();
    }
    qsizetype memoryBytes() const;
    QString text(int from, int n) const;
    // Line ends are 32-bit offsets into their chunk: throws the memo's capacity error where
    // more characters would reach past them in a chunk of chunkSize.
    static void checkFits(qsizetype chunkSize, qsizetype more);

    // Where it is: in memory or not; where its copy in the spill file starts (-1 when there
    // is none or it is out of date) and, while it is out of memory, what that copy holds; the
    // stretch of a file it refers to, if any.
    bool resident() const { return m_resident; }
    qint64 spillCopy() const { return m_spillCopy; }
    int spilledLines() const { return m_spilledLines; }
    int spilledChars() const { return m_spilledChars; }
    const std::optional<SourceStretch> &source() const { return m_source; }

    // A chunk of one line of length characters written to the spill file at at, out of memory.
    static std::unique_ptr<StoreChunk> spilledLine(qint64 at, bool isWide, int length);

    // The changes of a chunk in memory (StoreChunk.cpp):
    // its text and line ends, for a change made in place;
    struct Text
    {
        QByteArray &narrow;
        std::vector<int> &ends;
    };
    Text change()
    {
        changed();
        return {m_narrow, m_ends};
    }
    // the text of a chunk that referred to a file made its own, as it is;
    void ownText() { changed(); }
    void insertText(int at, QStringView s);
    void removeText(int at, int n);
    // an empty line after the others;
    void startLine() { change().ends.push_back(int(size())); }
    // the last line ends where the text ends now (after text was added to it);
    void endLastLine() { change().ends.back() = int(size()); }
    // the last line, when empty, taken away;
    void dropEmptyLastLine() { change().ends.pop_back(); }
    // the lines from line on move to a new chunk, returned;
    std::unique_ptr<StoreChunk> splitOff(int line);
    // the lines of text, with their ends in it, added after the chunk's;
    void appendLines(QStringView text, const std::vector<int> &lineEnds);
    // line k replaced: the characters it gained (fewer than 0 when it lost some);
    int replaceLine(int k, QStringView line);
    // n lines from line k removed: the characters removed.
    int removeLines(int k, int n);

    // Room for chars Latin-1 characters and lines lines, so that it grows without copies; and
    // what growth reserved given back (neither changes its text).
    void reserve(qsizetype chars, int lines)
    {
        m_narrow.reserve(chars);
        m_ends.reserve(size_t(lines));
    }
    void squeeze()
    {
        m_narrow.squeeze();
        m_wide.squeeze();
        m_ends.shrink_to_fit();
    }
    // Its lines, which a run read in order from a file, refer to their bytes there from now
    // on (the stretch's checksum taken from its text).
    void referTo(SourceStretch stretch) { m_source = std::move(stretch); }

    // The chunk's text and line ends as a checksum (SourceStretch.cpp).
    quint64 checksum() const { return checksumOf(m_isWide, m_narrow, m_wide, m_ends); }
    static quint64 checksumOf(bool isWide, const QByteArray &narrow, const QString &wide,
                              const std::vector<int> &ends);
    // Decodes a source chunk's bytes into its text and line ends, checked against what was
    // read at first (the chunk's counts while it is out of memory, and its checksum); throws
    // the read error, the three left empty, when they cannot be read or differ.
    void decodeSource(QByteArray &narrow, QString &wide, std::vector<int> &ends) const;

  private:
    friend class ChunkCache;

    void changed()
    {
        m_spillCopy = -1;
        m_source.reset();
    }

    QByteArray m_narrow; // Latin-1 while every character fits
    QString m_wide;      // once one does not
    bool m_isWide = false;
    std::vector<int> m_ends; // end offset of each line in the text
    bool m_resident = true;
    qint64 m_spillCopy = -1;
    int m_spilledLines = 0;
    int m_spilledChars = 0;
    bool m_pinned = false; // could not be spilled: stays in memory
    quint64 m_lastUse = 0;
    std::optional<SourceStretch> m_source;
};
