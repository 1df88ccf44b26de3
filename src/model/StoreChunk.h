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
struct StoreChunk
{
    // In memory while resident:
    QByteArray narrow; // Latin-1 while every character fits
    QString wide;      // once one does not
    bool isWide = false;
    std::vector<int> ends; // end offset of each line in the text
    bool resident = true;
    // Where a copy of the chunk lies in the spill file, or -1 when there is none or it is
    // out of date; and what it holds while the chunk is not resident.
    qint64 spillOffset = -1;
    int spilledLines = 0;
    int spilledChars = 0;
    bool pinned = false; // could not be spilled: stays in memory
    quint64 lastUse = 0;
    std::optional<SourceStretch> source; // a stretch of a file, else none

    int lines() const { return resident ? int(ends.size()) : spilledLines; }
    int start(int k) const { return k == 0 ? 0 : ends[size_t(k - 1)]; }
    qsizetype size() const
    {
        return !resident ? spilledChars : isWide ? wide.size() : narrow.size();
    }
    qsizetype memoryBytes() const;
    // Line ends are 32-bit offsets into their chunk: throws the memo's capacity error where
    // more characters would reach past them in a chunk of chunkSize.
    static void checkFits(qsizetype chunkSize, qsizetype more);
    QString text(int from, int n) const;
    void insertText(int at, QStringView s);
    void removeText(int at, int n);

    // Edits of a chunk in memory whose text is its own (StoreChunk.cpp):
    // the lines from line on move to a new chunk, returned;
    std::unique_ptr<StoreChunk> splitOff(int line);
    // the lines of text, with their ends in it, added after the chunk's;
    void appendLines(QStringView text, const std::vector<int> &lineEnds);
    // line k replaced: the characters it gained (fewer than 0 when it lost some);
    int replaceLine(int k, QStringView line);
    // n lines from line k removed: the characters removed.
    int removeLines(int k, int n);

    // The chunk's text and line ends as a checksum (SourceStretch.cpp).
    quint64 checksum() const { return checksumOf(isWide, narrow, wide, ends); }
    static quint64 checksumOf(bool isWide, const QByteArray &narrow, const QString &wide,
                              const std::vector<int> &ends);
    // Decodes a source chunk's bytes into its text and line ends, checked against what was
    // read at first (the chunk's counts while it is out of memory, and its checksum); throws
    // the read error, the three left empty, when they cannot be read or differ.
    void decodeSource(QByteArray &narrow, QString &wide, std::vector<int> &ends) const;
};
