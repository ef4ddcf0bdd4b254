// The reader of Evernote export files (.enex): one XML document of notes with their ENML text,
// base64 attachments and tasks, read into plain records. The file is never held whole: it is
// fed to the XML reader in 64 KiB pieces through a byte filter, every attachment is decoded as
// it arrives straight into a scratch file with its MD5, and every text is capped. The file is
// outside input: external entities are never resolved, internal ones are bounded by the XML
// reader's expansion limit and the text caps. Knows nothing of the store or of blocks. Blocks
// its caller's thread; no shared state.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraPlatform/AppError.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace tovra::ENEX {

struct Resource {
    QString file;                    // the scratch file holding the decoded bytes
    QString md5;                     // 32 lower-case hex digits
    QString mime;                    // lower-cased; "application/octet-stream" when absent
    std::optional<QString> filename; // as written; the scratch file carries the sanitised form
    std::int64_t byteSize = 0;       // above 0
    friend bool operator==(const Resource &, const Resource &) = default;
};

struct Task {
    QString title; // at most 1,000 characters
    bool completed = false;
    bool flagged = false;
    std::optional<When> due;
    std::optional<Instant> created;
    std::optional<Instant> updated;
    std::optional<QString> groupID; // lower-cased
    std::vector<Instant> reminders;
    friend bool operator==(const Task &, const Task &) = default;
};

struct Note {
    QString title; // at most 1,000 characters
    std::optional<Instant> created;
    std::optional<Instant> updated;
    std::vector<QString> tags; // non-empty, at most 200 characters each, duplicates kept
    std::optional<QString> sourceURL;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString content; // the ENML document as written; empty when too large
    std::vector<Resource> resources;
    std::vector<Task> tasks;             // those with a title
    bool oversized = false;              // a text or an attachment passed its limit
    std::vector<QString> droppedFiles;   // names of attachments that produced no file
    std::vector<QString> tooLargeFiles;  // those of them over the attachment limit
    bool contentTooLarge = false;
    friend bool operator==(const Note &, const Note &) = default;
};

struct Export {
    std::vector<Note> notes; // every note whose end tag was reached, in file order
    bool complete = false;   // the document ended without an error
};

class ReadError : public AppError {
public:
    enum class Kind : std::uint8_t { malformed, notENEX };
    static ReadError malformed(const QString &message);
    static ReadError notENEX();
    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    friend bool operator==(const ReadError &a, const ReadError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    ReadError(Kind kind, QString message);
    Kind m_kind;
    QString m_message;
};

// The limits the application's Evernote import passes.
inline constexpr std::int64_t defaultMaxResourceBytes = 262144000;
inline constexpr std::int64_t defaultMaxContentBytes = 67108864;
// Content longer than this (UTF-16 units) is dropped whatever the byte limit.
inline constexpr qsizetype maxContentUnits = 16777216;

// `scratch` is created when missing (a failure is std::system_error); every attachment gets a
// folder of its own in it, and the caller owns and removes it afterwards. notENEX for a file
// that can't be opened or has no en-export root; malformed when the XML fails before any note.
Export readExport(const QString &file, const QString &scratch, std::int64_t maxResourceBytes = defaultMaxResourceBytes,
                  std::int64_t maxContentBytes = defaultMaxContentBytes);
// The same from a device, opened here when it isn't open yet.
Export readExport(QIODevice &source, const QString &scratch, std::int64_t maxResourceBytes = defaultMaxResourceBytes,
                  std::int64_t maxContentBytes = defaultMaxContentBytes);
// Only the notes; an incomplete export is malformed("the file ends early or is damaged").
std::vector<Note> read(const QString &file, const QString &scratch, std::int64_t maxResourceBytes = defaultMaxResourceBytes,
                       std::int64_t maxContentBytes = defaultMaxContentBytes);
std::vector<Note> read(QIODevice &source, const QString &scratch, std::int64_t maxResourceBytes = defaultMaxResourceBytes,
                       std::int64_t maxContentBytes = defaultMaxContentBytes);

// "yyyyMMddTHHmmssZ" in UTC; none for anything else or a day that doesn't exist.
std::optional<Instant> date(const QString &text);
// A task's due moment from its dueDate, dueDateUIOption and timeZone texts: a day for the
// "date_only" option, else an instant; in the system's zone when `zone` names none.
std::optional<When> due(const std::optional<QString> &text, const std::optional<QString> &option,
                        const std::optional<QString> &zone);
// "Image.png", "Attachment.pdf", "Attachment.bin".
QString fallbackName(const QString &mime);
// Strict base64 of whole 4-character groups, padding only at the very end: none for a partial
// group or any other character.
std::optional<QByteArray> base64(QStringView text);

} // namespace tovra::ENEX

namespace tovra::ResourceName {
// One safe path component: "/", "\\", ":", control characters and line breaks become "-",
// spaces, tabs and dots trimmed at both ends, at most 200 UTF-8 bytes (whole characters);
// `fallback` when nothing is left.
QString sanitize(const std::optional<QString> &name, const QString &fallback);
} // namespace tovra::ResourceName

namespace tovra::XMLFilter {
// Drops the control bytes XML forbids and splits long runs of character data into pieces of a
// little over 1 MiB, at character boundaries: a CDATA section by closing and reopening it
// (never inside "]]>"), plain element text by an empty comment (never inside a reference),
// so the XML reader never has to hold a whole attachment's base64. Tags, comments,
// instructions and declarations are not split. A text run, CDATA piece, attribute value or
// comment that isn't valid UTF-8 reaches the reader empty, so one damaged field costs only
// itself and not the rest of the file.
// One state for a whole file.
struct State {
    enum class Mode : std::uint8_t { text, open, bang, bangDash, cdataOpen, tag, comment, instruction, declaration, cdata };
    Mode mode = Mode::text;
    bool inCDATA = false;    // mode is cdata
    int matched = 0;         // bytes of "<![CDATA[" matched so far
    int closingBrackets = 0; // the run of "]" just passed inside CDATA; of "-" in a comment
    qint64 sectionBytes = 0; // bytes passed in the current CDATA block or text run
    char quote = 0;          // the open quote inside a tag or declaration
    int brackets = 0;        // "[" open inside a declaration
    bool inReference = false; // between "&" and ";" in text
    qint64 referenceBytes = 0; // bytes since that "&"
    bool questionMark = false; // an instruction's last byte was "?"
    bool checkUTF8 = true;     // false when the file declares another encoding
    QByteArray section;        // the current text run, CDATA piece, attribute value or comment, held until its end shows it whole
};
// False when the XML declaration at the start of `head` names an encoding other than UTF-8.
bool declaresUTF8(QByteArrayView head);
void filter(State &state, QByteArrayView chunk, QByteArray &out);
// At the end of the file: the text still held, when it is whole.
void finish(State &state, QByteArray &out);
} // namespace tovra::XMLFilter
