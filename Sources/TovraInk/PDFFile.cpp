/*
 * Finds the objects of a PDF held in memory and reads them on demand. The constructor follows the
 * cross-reference sections from the end of the file, newest first, into one table from object
 * number to location; if that fails, or the caller asks for it, it scans all the bytes and
 * rebuilds the table. resolve() then turns references into objects, calling indirectObject() for
 * plain ones and objectStream() for packed ones, and both of these can call resolve() again.
 * Parsing work is charged to one shared budget, so a small file can't cause endless reading.
 * Problems surface as PDFFileError.
 */
#include "TovraInk/PDFFile.h"

#include <algorithm>
#include <cstring>

namespace tovra {

namespace {

[[noreturn]] void failFile()
{
    throw PDFFileError();
}

std::optional<qint64> integerToken(const QByteArray &token)
{
    return PDFLexer::parseInteger(token);
}

// A missing key arrives as null and gives nullopt, just like a value that isn't an integer.
// References are not followed here.
std::optional<qint64> directInteger(const PDFObject *object)
{
    return object ? object->integerValue() : std::nullopt;
}

bool startsWith(const QByteArray &bytes, qsizetype at, const char *pattern)
{
    const auto length = qsizetype(std::strlen(pattern));
    return at + length <= bytes.size() && std::memcmp(bytes.constData() + at, pattern, size_t(length)) == 0;
}

} // namespace

PDFFile::PDFFile(QByteArray bytes, bool scanning) : m_bytes(std::move(bytes))
{
    if (m_bytes.size() < 9)
        failFile();
    if (!scanning) {
        try {
            readCrossReferences();
            if (const PDFObject *root = m_trailer.get("Root")) {
                // The result is dropped; the call is there to throw. If the table's offset for the
                // root leads to some other object, that shows up now, while the scan below can
                // still take over.
                resolve(root);
                return;
            }
        } catch (const PDFFileError &) {
        }
    }
    // A failed first attempt may leave entries, cached objects and spent budget behind, and the
    // scan must not build on them. m_streamEnds can stay, since it depends only on the bytes.
    m_entries.clear();
    m_trailer = PDFDictionary();
    m_cache.clear();
    m_objectStreams.clear();
    m_resolving.clear();
    m_work = 0;
    m_decodedBytes = 0;
    m_crossReferenceRows = 0;
    reconstruct();
}

std::optional<qsizetype> PDFFile::lastIndex(const QByteArray &pattern, qsizetype from) const
{
    // Looks for the last match in the whole file and then rejects it if it lies before `from`.
    const qsizetype i = m_bytes.lastIndexOf(pattern);
    if (i < 0 || i < from)
        return std::nullopt;
    return i;
}

bool PDFFile::overBudget() const
{
    // The allowance grows with the input: a file of 1,000,000 bytes with nothing decoded may cost
    // 16,000,000 + 4,194,304 = 20,194,304 units.
    return m_work > 16 * (qint64(m_bytes.size()) + m_decodedBytes) + 4194304;
}

void PDFFile::charge(qint64 amount)
{
    // The amount is added before the test, so overBudget() still holds after the throw. The catch
    // blocks in reconstruct() rely on this to tell an exhausted budget from a single bad object.
    m_work += std::max<qint64>(amount, 0);
    if (overBudget())
        failFile();
}

void PDFFile::applyFree(const std::vector<qint64> &numbers)
{
    // A free mark only takes a number that has no entry yet. Once in place it blocks entries from
    // older sections, so a deleted object doesn't come back.
    for (const qint64 n : numbers)
        m_entries.try_emplace(n, Entry{Entry::Kind::free, 0, 0});
}

void PDFFile::readCrossReferences()
{
    // Only a "startxref" within the last 2048 bytes counts. The last one wins, because each
    // appended update writes its own; the 9 below is the length of the word.
    const auto found = lastIndex("startxref", std::max<qsizetype>(0, m_bytes.size() - 2048));
    if (!found)
        failFile();
    PDFLexer lexer(m_bytes, *found + 9);
    const auto start = integerToken(lexer.keyword());
    if (!start || *start < 0 || *start >= m_bytes.size())
        failFile();
    m_lastSection = *start;

    std::unordered_set<qint64> visited;
    qint64 offset = *start;
    bool first = true;
    for (;;) {
        // A Prev chain that returns to a visited offset, or has more than maxSections links, ends
        // quietly and keeps what was read so far.
        if (!visited.insert(offset).second || visited.size() > size_t(maxSections))
            return;
        const Section section = readSection(offset);
        // Only the newest section supplies the trailer; older ones add entries alone.
        if (first) {
            m_trailer = section.trailer;
            m_lastSectionIsStream = section.isStream;
            first = false;
        }
        // Order matters for a table that also names a stream. Its own used rows are already in,
        // then come the stream's rows, and the table's free rows go last. If the table calls
        // object 7 free but the stream locates it, the stream's entry stands.
        if (!section.isStream) {
            if (const auto hybrid = directInteger(section.trailer.get("XRefStm"))) {
                const Section stream = readSection(*hybrid);
                applyFree(stream.free);
            }
        }
        applyFree(section.free);
        const auto previous = directInteger(section.trailer.get("Prev"));
        if (!previous)
            return;
        offset = *previous;
    }
}

PDFFile::Section PDFFile::readSection(qint64 offset)
{
    if (offset < 0 || offset >= m_bytes.size())
        failFile();
    PDFLexer lexer(m_bytes, offset);
    // Anything that doesn't begin with "xref" is taken to be a cross-reference stream and read
    // again from the same offset.
    if (lexer.keyword() != "xref")
        return readStreamSection(offset);

    // Within one table a later row for the same number replaces an earlier one. The merge below
    // uses try_emplace, so entries from newer sections, which were read first, are kept.
    std::unordered_map<qint64, Entry> own;
    Section section;
    for (;;) {
        const QByteArray token = lexer.keyword();
        if (token == "trailer")
            break;
        const auto start = integerToken(token);
        const auto count = integerToken(lexer.keyword());
        // Comparing with maxObjectNumber - *start avoids adding two file-supplied numbers, which
        // could overflow.
        if (!start || !count || *start < 0 || *start >= maxObjectNumber || *count < 0
            || *count > maxObjectNumber - *start)
            failFile();
        for (qint64 row = 0; row < *count; ++row) {
            const auto at = integerToken(lexer.keyword());
            const auto generation = integerToken(lexer.keyword());
            const QByteArray type = lexer.keyword();
            if (!at || !generation || *generation < 0 || *generation >= 65536)
                failFile();
            // A used row with offset 0 can't point at an object, so it is treated as free and the
            // number later reads as null.
            if (type == "n" && *at >= 1)
                own[*start + row] = Entry{Entry::Kind::offset, *at, *generation};
            else if (type == "n" || type == "f")
                section.free.push_back(*start + row);
            else
                failFile();
        }
    }
    // A syntax error is only noted here, so that the bytes read are charged first; the dictionary
    // check then fails.
    PDFObject trailer;
    try {
        trailer = lexer.object(0);
    } catch (const PDFSyntaxError &) {
    }
    charge(lexer.position - offset);
    const PDFDictionary *dictionary = trailer.dictionaryValue();
    if (!dictionary)
        failFile();
    section.trailer = *dictionary;
    for (const auto &[number, entry] : own)
        m_entries.try_emplace(number, entry);
    return section;
}

PDFFile::Section PDFFile::readStreamSection(qint64 offset)
{
    const Indirect indirect = indirectObject(offset, std::nullopt);
    const PDFStream *stream = indirect.object.streamValue();
    if (!stream || !stream->dictionary.get("Type") || !stream->dictionary.get("Type")->isName("XRef"))
        failFile();
    const PDFDictionary &dictionary = stream->dictionary;
    const PDFObject *w = dictionary.get("W");
    const PDFObject::Array *widths = w ? w->arrayItems() : nullptr;
    if (!widths || widths->size() != 3)
        failFile();
    int field[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = (*widths)[size_t(i)].integerValue();
        // Eight bytes is the most that fits the quint64 built by `read` below. A width of 0 is
        // allowed and reads as 0.
        if (!v || *v < 0 || *v > 8)
            failFile();
        field[i] = int(*v);
    }
    const auto size = directInteger(dictionary.get("Size"));
    if (!size || *size < 0 || *size > maxObjectNumber)
        failFile();
    const QByteArray data = decode(dictionary, stream->begin(), stream->length);

    std::vector<std::pair<qint64, qint64>> ranges;
    if (const PDFObject *index = dictionary.get("Index")) {
        const PDFObject::Array *items = index->arrayItems();
        if (!items || items->size() % 2 != 0)
            failFile();
        for (size_t i = 0; i < items->size(); i += 2) {
            const auto start = (*items)[i].integerValue();
            const auto count = (*items)[i + 1].integerValue();
            if (!start || !count || *start < 0 || *start >= maxObjectNumber || *count < 0
                || *count > maxObjectNumber - *start)
                failFile();
            ranges.emplace_back(*start, *count);
        }
    } else {
        // Without an Index the rows number the objects from 0 up to Size - 1.
        ranges.emplace_back(0, *size);
    }
    const int rowWidth = field[0] + field[1] + field[2];
    // With rows of zero bytes the end-of-data check in the loop would never trigger.
    if (rowWidth < 1)
        failFile();

    Section section;
    section.trailer = dictionary;
    section.isStream = true;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    std::unordered_set<qint64> listed;
    qsizetype at = 0;
    // Reads big-endian, so the bytes 01 2C give 300. It does no bounds check itself and relies on
    // the whole row having been checked before the first field.
    const auto read = [&](int width) {
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | p[at++];
        return v;
    };
    for (const auto &[start, count] : ranges) {
        for (qint64 row = 0; row < count; ++row) {
            if (at + rowWidth > data.size())
                failFile();
            // The counter is a member, so the limit covers all sections together and not each one
            // alone.
            if (++m_crossReferenceRows > maxCrossReferenceRows)
                failFile();
            // A type field of width 0 means type 1. With widths 1, 2, 1 the row 01 01 2C 00 says:
            // plain object at offset 300, generation 0.
            const quint64 type = field[0] == 0 ? 1 : read(field[0]);
            const quint64 second = read(field[1]);
            const quint64 third = read(field[2]);
            const qint64 number = start + row;
            // An older section's entry stands behind this one; a row repeated by overlapping
            // ranges stands behind this stream's first row for that number, free or not.
            if (m_entries.count(number) || !listed.insert(number).second)
                continue;
            // A value above INT64_MAX turns negative in the cast, and indirectObject() refuses
            // negative offsets.
            if (type == 1) {
                m_entries.emplace(number, Entry{Entry::Kind::offset, qint64(second), qint64(third)});
            } else if (type == 2 && second < quint64(maxObjectNumber) && third <= quint64(INT64_MAX)) {
                // For a packed object the two numbers are the holding stream's object number and
                // the index inside it, not an offset and a generation.
                m_entries.emplace(number, Entry{Entry::Kind::compressed, qint64(second), qint64(third)});
            } else {
                // Type 0, unknown types and out-of-range packed rows all end up here and resolve
                // to null.
                section.free.push_back(number);
            }
        }
    }
    return section;
}

PDFFile::Indirect PDFFile::indirectObject(qint64 offset, std::optional<qint64> expected)
{
    if (offset < 0 || offset >= m_bytes.size())
        failFile();
    PDFLexer lexer(m_bytes, offset);
    const auto number = integerToken(lexer.keyword());
    const auto generation = integerToken(lexer.keyword());
    if (!number || !generation || lexer.keyword() != "obj")
        failFile();
    // resolve() passes the number it wants, so a table entry leading to another object fails. The
    // scan passes nothing, since it learns the number from the header. Generations are not
    // compared.
    if (expected && *expected != *number)
        failFile();
    PDFObject object;
    try {
        object = lexer.object(0);
    } catch (const PDFSyntaxError &) {
        charge(lexer.position - offset);
        failFile();
    }
    charge(lexer.position - offset);
    Indirect result{*number, *generation, object, lexer.position};
    const PDFDictionary *dictionary = object.dictionaryValue();
    if (!dictionary)
        return result;
    // The look for "stream" and the check of the declared length skip comments too: charged,
    // so that many objects before one long comment don't each read all of it.
    PDFLexer after = lexer;
    const bool isStream = after.keyword() == "stream";
    charge(after.position - lexer.position);
    if (!isStream)
        return result;
    // Skips one line end after "stream", be it CR, LF or CR LF. Further line ends belong to the
    // data.
    qsizetype start = after.position;
    if (start < m_bytes.size() && m_bytes.at(start) == '\r')
        ++start;
    if (start < m_bytes.size() && m_bytes.at(start) == '\n')
        ++start;

    // Length may itself be a reference, and resolving it can fail or find nothing, as during the
    // scan when that object lies further on. The length then stays empty and the end is searched
    // for.
    std::optional<qint64> length;
    if (const PDFObject *declared = dictionary->get("Length")) {
        if (declared->referenceValue()) {
            try {
                length = resolve(declared).integerValue();
            } catch (const PDFFileError &) {
            }
        } else {
            length = declared->integerValue();
        }
    }
    // The declared length is used only if "endstream" follows the data it describes; otherwise the
    // next "endstream" in the file decides.
    qsizetype end = -1;
    if (length && *length >= 0 && *length <= m_bytes.size() - start) {
        PDFLexer check(m_bytes, start + *length);
        const bool ends = check.keyword() == "endstream";
        charge(check.position - (start + *length));
        if (ends)
            end = start + *length;
    }
    if (end < 0) {
        end = streamEnd(start);
        // The line end before "endstream" isn't data: for "abc", CR, LF the end moves back by two
        // and leaves three bytes. The tests against `start` protect an empty stream.
        if (end > start && m_bytes.at(end - 1) == '\n')
            --end;
        if (end > start && m_bytes.at(end - 1) == '\r')
            --end;
    }
    result.object = PDFObject::stream(*dictionary, m_bytes, start, end - start);
    result.end = end;
    return result;
}

qsizetype PDFFile::streamEnd(qsizetype from)
{
    // All positions are collected once, in ascending order, so that each later call is a binary
    // search instead of another pass over the file. A match exactly at `from` means an empty
    // stream.
    if (!m_streamEnds) {
        std::vector<qsizetype> ends;
        qsizetype i = 0;
        while ((i = m_bytes.indexOf("endstream", i)) >= 0) {
            ends.push_back(i);
            i += 9;
        }
        m_streamEnds = std::move(ends);
    }
    const auto it = std::lower_bound(m_streamEnds->begin(), m_streamEnds->end(), from);
    if (it == m_streamEnds->end())
        failFile();
    return *it;
}

PDFObject PDFFile::resolve(const PDFObject *object)
{
    if (!object)
        return PDFObject::null();
    const auto reference = object->referenceValue();
    // Follows one reference only: if the object found is itself a reference, it is returned as it
    // is. The generation plays no part in the lookup.
    if (!reference)
        return *object;
    const qint64 number = reference->number;
    if (const auto cached = m_cache.find(number); cached != m_cache.end())
        return cached->second;
    // m_resolving holds the numbers being read further up the call stack. A stream 5 whose Length
    // is "5 0 R" would recurse forever without it, and the size limit keeps long chains from
    // exhausting the stack.
    if (m_resolving.size() >= size_t(maxResolving) || m_resolving.count(number))
        failFile();
    m_resolving.insert(number);
    PDFObject result;
    try {
        const auto entry = m_entries.find(number);
        if (entry == m_entries.end() || entry->second.kind == Entry::Kind::free) {
            result = PDFObject::null();
        } else if (entry->second.kind == Entry::Kind::offset) {
            result = indirectObject(entry->second.first, number).object;
        } else {
            const qint64 index = entry->second.second;
            const ObjectStream &stream = objectStream(entry->second.first);
            // The stream's own header must list the wanted number at this index, or the table and
            // the stream disagree.
            if (index < 0 || index >= qint64(stream.pairs.size()) || stream.pairs[size_t(index)].first != number)
                failFile();
            const qsizetype start = stream.pairs[size_t(index)].second;
            PDFLexer lexer(stream.bytes, start);
            try {
                result = lexer.object(0);
            } catch (const PDFSyntaxError &) {
                charge(lexer.position - start);
                failFile();
            }
            charge(lexer.position - start);
        }
    } catch (...) {
        // The number has to leave the set on failure too, or the next attempt would look like a
        // cycle. Failures aren't cached, so that attempt reads and charges again.
        m_resolving.erase(number);
        throw;
    }
    m_resolving.erase(number);
    m_cache[number] = result;
    return result;
}

const PDFFile::ObjectStream &PDFFile::objectStream(qint64 number)
{
    if (const auto found = m_objectStreams.find(number); found != m_objectStreams.end())
        return found->second;
    // Goes through resolve(), so a stream listed as packed inside itself is caught by the cycle
    // check there.
    const PDFObject object = resolve(PDFObject::reference(number, 0));
    const PDFStream *stream = object.streamValue();
    if (!stream)
        failFile();
    const auto count = directInteger(stream->dictionary.get("N"));
    const auto first = directInteger(stream->dictionary.get("First"));
    if (!count || !first || *count < 0 || *first < 0)
        failFile();
    ObjectStream result;
    result.bytes = decode(stream->dictionary, stream->begin(), stream->length);
    const qint64 size = result.bytes.size();
    if (size < *first)
        failFile();
    // A pair takes at least four bytes, "1 0 " for example, with the last one needing three.
    // Eleven bytes hold at most 11 / 4 + 1 = 3 pairs, so a huge N can't drive the loop.
    const qint64 pairs = std::min(*count, size / 4 + 1);
    PDFLexer lexer(result.bytes, 0);
    for (qint64 i = 0; i < pairs; ++i) {
        const auto object = integerToken(lexer.keyword());
        const auto offset = integerToken(lexer.keyword());
        if (!object || !offset || *object < 0 || *object >= maxObjectNumber || *offset < 0
            || *offset > size - *first)
            failFile();
        // Offsets in the header count from First; they are stored counted from the start of the
        // decoded bytes. With First = 20, an offset of 15 becomes 35.
        result.pairs.emplace_back(*object, *first + *offset);
    }
    charge(lexer.position);
    return m_objectStreams.emplace(number, std::move(result)).first->second;
}

void PDFFile::reconstruct()
{
    m_reconstructed = true;
    std::optional<PDFDictionary> trailerCandidate;
    std::optional<qint64> catalog;
    std::optional<PDFObject> encryption;
    std::vector<std::pair<qint64, qsizetype>> streams;

    const qsizetype size = m_bytes.size();
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    qsizetype k = 0;
    while (k < size) {
        // Objects and trailers are looked for only at the start or after whitespace. Otherwise "12
        // 0 obj" would also be found as object 2, one byte later.
        if (k > 0 && !PDFLexer::isWhitespace(p[k - 1])) {
            ++k;
            continue;
        }
        if (p[k] >= '0' && p[k] <= '9') {
            PDFLexer lexer(m_bytes, k);
            const auto number = integerToken(lexer.keyword());
            const auto generation = integerToken(lexer.keyword());
            const bool header = number && generation && *number >= 0 && *number < maxObjectNumber
                && *generation >= 0 && *generation < 65536 && lexer.keyword() == "obj";
            // A probe may skip a long comment; charged, a line of "1 %" pieces can't make
            // the scan read the rest of the line again at every piece.
            charge(lexer.position - k);
            if (!header) {
                ++k;
                continue;
            }
            // The file is read front to back, so a later copy of an object replaces an earlier
            // one, even if the later copy then proves unreadable.
            m_entries[*number] = Entry{Entry::Kind::offset, k, *generation};
            Indirect indirect;
            try {
                indirect = indirectObject(k, std::nullopt);
            } catch (const PDFFileError &) {
                // An unreadable object is skipped; running out of budget ends the scan.
                if (overBudget())
                    throw;
                k = std::max(k + 1, lexer.position);
                continue;
            }
            if (const PDFDictionary *d = indirect.object.dictionaryOrStream()) {
                const PDFObject *type = d->get("Type");
                const PDFObject *encrypt = d->get("Encrypt");
                const bool xref = type && type->isName("XRef");
                const bool root = xref && d->get("Root");
                const bool encrypted = xref && encrypt && !encrypt->isNull();
                // A cross-reference dictionary may name both the catalog and the encryption: a
                // later trailer naming only the catalog must not hide the encryption.
                if (root)
                    trailerCandidate = *d;
                if (encrypted)
                    encryption = *encrypt;
                if (root || encrypted) {
                    // Taken as a trailer or an encryption; nothing else to look for.
                } else if (type && type->isName("Catalog")) {
                    catalog = *number;
                } else if (type && type->isName("ObjStm")) {
                    // Packed objects wait until the scan is over, because only then is it known
                    // which copy of each stream is the last.
                    streams.emplace_back(*number, k);
                } else if (!encryption) {
                    // With no encryption found so far, a dictionary with a named Filter plus O, U
                    // and P is taken as the encryption dictionary. An Encrypt entry met later
                    // replaces this guess.
                    const PDFObject *filter = d->get("Filter");
                    if (filter && filter->nameBytes() && d->get("O") && d->get("U") && d->get("P"))
                        encryption = PDFObject::reference(*number, *generation);
                }
            }
            // Jumps past the whole object, so that text inside stream data that looks like an
            // object isn't picked up. Taking at least k + 1 guarantees progress.
            k = std::max(k + 1, indirect.end);
            continue;
        }
        if (p[k] == 't' && startsWith(m_bytes, k, "trailer")) {
            PDFLexer lexer(m_bytes, k + 7);
            PDFObject object;
            try {
                object = lexer.object(0);
            } catch (const PDFSyntaxError &) {
            }
            charge(lexer.position - k);
            if (const PDFDictionary *d = object.dictionaryValue()) {
                if (d->get("Root"))
                    trailerCandidate = *d;
                const PDFObject *encrypt = d->get("Encrypt");
                if (encrypt && !encrypt->isNull())
                    encryption = *encrypt;
            }
        }
        ++k;
    }

    // Lengths resolved during the scan may have been cached as null, or from an older copy, before
    // the final entry was known.
    m_cache.clear();
    // A trailer naming a Root is preferred; the last Catalog object found stands in when there is
    // none.
    if (trailerCandidate)
        m_trailer = *trailerCandidate;
    else if (catalog)
        m_trailer.set("Root", PDFObject::reference(*catalog, 0));
    if (!isEncrypted() && encryption)
        m_trailer.set("Encrypt", *encryption);

    for (const auto &[number, at] : streams) {
        const auto own = m_entries.find(number);
        // Skips a stream that a later object of the same number has replaced: with copies at 900
        // and 4000, the one at 900 no longer counts.
        if (own == m_entries.end() || own->second.kind != Entry::Kind::offset || own->second.first != at)
            continue;
        std::vector<std::pair<qint64, qsizetype>> pairs;
        try {
            pairs = objectStream(number).pairs;
        } catch (const PDFFileError &) {
            if (overBudget())
                throw;
            continue;
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            const qint64 member = pairs[i].first;
            // A stream listing its own number would replace its own offset entry and could then
            // never be read.
            if (member == number)
                continue;
            const auto existing = m_entries.find(member);
            if (existing != m_entries.end()) {
                const Entry &e = existing->second;
                // The later position in the file wins, and a packed object counts as being where
                // its stream is. For a stream at 900 that lists object 7, a plain object 7 at 1500
                // stays, while one at 400 is replaced.
                if (e.kind == Entry::Kind::offset && e.first > at)
                    continue;
                if (e.kind == Entry::Kind::compressed) {
                    const auto holder = m_entries.find(e.first);
                    if (holder != m_entries.end() && holder->second.kind == Entry::Kind::offset
                        && holder->second.first > at)
                        continue;
                }
            }
            m_entries[member] = Entry{Entry::Kind::compressed, number, qint64(i)};
        }
    }

    qint64 greatest = 0;
    bool any = false;
    for (const auto &[number, entry] : m_entries) {
        greatest = any ? std::max(greatest, number) : number;
        any = true;
    }
    // Size is one above the greatest number known, whatever the trailer found had declared.
    m_trailer.set("Size", PDFObject::integer((any ? greatest : 0) + 1));
    const PDFObject *root = m_trailer.get("Root");
    if (!root)
        failFile();
    const PDFObject resolved = resolve(root);
    // Nothing is left to fall back on, so a root that isn't a dictionary or stream makes the
    // constructor throw.
    if (!resolved.dictionaryOrStream())
        failFile();
}

bool PDFFile::isEncrypted() const
{
    const PDFObject *encrypt = m_trailer.get("Encrypt");
    // A reference counts as encrypted without being resolved; only a missing key or a direct null
    // means no.
    return encrypt && !encrypt->isNull();
}

qint64 PDFFile::nextObjectNumber() const
{
    qint64 greatest = 0;
    bool any = false;
    for (const auto &[number, entry] : m_entries) {
        greatest = any ? std::max(greatest, number) : number;
        any = true;
    }
    qint64 size = 0;
    if (const auto declared = directInteger(m_trailer.get("Size")); declared && *declared >= 0
        && *declared <= maxObjectNumber)
        size = *declared;
    // Free numbers count as taken, and a larger declared Size is respected. With 12 the greatest,
    // Size 20 gives 20 and Size 10 gives 13; an empty table without a usable Size gives 1.
    return std::max((any ? greatest : 0) + 1, size);
}

} // namespace tovra
