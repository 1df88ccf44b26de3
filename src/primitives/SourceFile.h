#pragma once

#include "primitives/TextFile.h"

#include <QString>
#include <QtGlobal>
#include <memory>

// Where a reader of a source file stands: the line it has just handed out.
class SourcePosition
{
  public:
    virtual ~SourcePosition() = default;
    virtual qint64 lineNumber() const = 0; // from 1
    // The byte offset in the file where that line starts, or -1 when it is not known; it may
    // cost a pass over the line.
    virtual qint64 lineStartOffset() const = 0;
    // How the file's bytes decode to characters (its lines break at CR LF, CR and LF).
    virtual TextEncoding encoding() const = 0;
};

// A file whose bytes the program refers to instead of keeping a copy of them. Every other
// program may still read it, write it, rename it or delete it (on Linux it stays open, and a
// rename over it keeps its bytes for the program; on Windows no handle is kept between reads,
// each read opens it by name again and finds the same file or fails), so its bytes may change
// under the program: whoever reads them checks what they read.
class SourceFile
{
  public:
    // Null when the file cannot be opened.
    static std::shared_ptr<const SourceFile> open(const QString &fileName);
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    const QString &fileName() const { return m_fileName; }
    // Reads size bytes at offset; false when the system read fails, the file ends first or
    // (Windows) the name no longer names this file.
    bool read(qint64 offset, char *data, qint64 size) const; // in the platform layer
    // Whether fileName names this file now (not another one renamed over it).
    bool isAt(const QString &fileName) const; // in the platform layer

  private:
    explicit SourceFile(const QString &fileName) : m_fileName(fileName) {}
    bool openShared(); // in the platform layer
    void release();    // in the platform layer

    QString m_fileName;
    qintptr m_handle = -1;          // a file descriptor (Linux)
    quint64 m_identity[2] = {0, 0}; // the volume and the file index (Windows)
};

// A line a job has just read from a file, as it hands it to a view: its text, and where the
// view may read it again instead of keeping a copy of it (file is null where the file cannot
// be opened again, or the sink keeps copies).
struct SourceLine
{
    QStringView text;
    const std::shared_ptr<const SourceFile> &file;
    const SourcePosition &position;
};
