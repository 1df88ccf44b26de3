#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

// Cuts a stream of bytes, given a block at a time, into lines as the line reader reads them:
// CR LF, LF and a lone CR end a line; a last line without an end is a line too. Each line is
// handed on with its bytes and its own line end.
class LineSplitter
{
  public:
    // content: the line without its end; ending: its end ("\r\n", "\n", "\r" or none).
    using Take = std::function<void(QByteArrayView content, QByteArrayView ending)>;
    explicit LineSplitter(Take take) : m_take(std::move(take)) {}
    void add(QByteArrayView block);
    void finish(); // the stream's end: its last line, ended or not

  private:
    void hand(const char *line, qsizetype content, QByteArrayView ending);

    Take m_take;
    QByteArray m_carry; // the start of a line that goes on in the next block
};
