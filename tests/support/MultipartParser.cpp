/*
 * Turns a request's Content-Type and body into a list of parts, without keeping state between
 * calls. AttachParts goes through Parse, which takes the boundary from the header and hands it to
 * ParseWithBoundary; that walks from delimiter to delimiter and sends each header block through
 * ParsePartHeaders. The same header-value helpers serve the boundary and the Content-Disposition
 * parameters. Parts gather in a local list and reach the caller only once the close delimiter has
 * been found.
 */
#include "MultipartParser.h"

#include <QUrl>

namespace {

bool IsLinearSpace(char c)
{
    return c == ' ' || c == '\t';
}

// A parameter value in RFC 5987 form: charset'language'percent-encoded.
QByteArray DecodeExtendedValue(const QByteArray& value)
{
    // For UTF-8'en'a%20b the quotes are at 5 and 8, so the text from 9 on is decoded to "a b".
    // With fewer than two quotes the result is empty.
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QByteArray();
    return QByteArray::fromPercentEncoding(value.mid(second + 1));
}

} // namespace

QByteArray CMultipartParser::HeaderToken(const QByteArray& value)
{
    const int semicolon = value.indexOf(';');
    return (semicolon < 0 ? value : value.left(semicolon)).trimmed();
}

QList<QPair<QByteArray, QByteArray>> CMultipartParser::HeaderParameters(const QByteArray& value)
{
    QList<QPair<QByteArray, QByteArray>> result;
    int i = value.indexOf(';');
    if (i < 0)
        return result;
    const int n = value.size();
    while (i < n) {
        // Each round starts with i on a semicolon: the first one found above, later ones where the
        // value scan stopped.
        ++i; // past ';'
        while (i < n && IsLinearSpace(value.at(i)))
            ++i;
        const int nameStart = i;
        while (i < n && value.at(i) != '=' && value.at(i) != ';')
            ++i;
        const QByteArray name = value.mid(nameStart, i - nameStart).trimmed().toLower();
        QByteArray paramValue;
        // A name without "=" is still listed, with an empty value.
        if (i < n && value.at(i) == '=') {
            ++i;
            while (i < n && IsLinearSpace(value.at(i)))
                ++i;
            // Semicolons inside quotes belong to the value: name="a;b"; x=1 gives "a;b" and then
            // "1".
            if (i < n && value.at(i) == '"') {
                ++i;
                while (i < n && value.at(i) != '"') {
                    // The byte after a backslash is taken as it is, so an escaped quote does not
                    // end the string. A backslash that is the very last byte stands for itself.
                    if (value.at(i) == '\\' && i + 1 < n)
                        ++i;
                    paramValue.append(value.at(i));
                    ++i;
                }
                if (i < n)
                    ++i; // closing quote
                while (i < n && value.at(i) != ';')
                    ++i; // ignore junk after the quoted string
            } else {
                const int valueStart = i;
                while (i < n && value.at(i) != ';')
                    ++i;
                paramValue = value.mid(valueStart, i - valueStart).trimmed();
            }
        }
        // Doubled or trailing semicolons produce an empty name, which is dropped.
        if (!name.isEmpty())
            result.append(qMakePair(name, paramValue));
    }
    return result;
}

QByteArray CMultipartParser::HeaderParameter(const QByteArray& value, const QByteArray& name, bool* found)
{
    const QByteArray wanted = name.toLower();
    // When a parameter is repeated, the first one wins.
    for (const auto& p : HeaderParameters(value)) {
        if (p.first == wanted) {
            if (found)
                *found = true;
            return p.second;
        }
    }
    if (found)
        *found = false;
    return QByteArray();
}

QByteArray CMultipartParser::BoundaryFromContentType(const QByteArray& contentType)
{
    if (!HeaderToken(contentType).toLower().startsWith("multipart/"))
        return QByteArray();
    // Only the type is compared in lower case; the boundary keeps its case because it must match
    // the body byte for byte.
    const QByteArray boundary = HeaderParameter(contentType, "boundary");
    // RFC 2046 allows 1..70 characters; be a little lenient on length, strict on emptiness.
    if (boundary.isEmpty() || boundary.size() > 200)
        return QByteArray();
    return boundary;
}

bool CMultipartParser::Parse(const QByteArray& contentType, const QByteArray& body, QList<STMultipartPart>* parts)
{
    return ParseWithBoundary(BoundaryFromContentType(contentType), body, parts);
}

bool CMultipartParser::DelimiterTailValid(const QByteArray& body, int after)
{
    // The offset is the one just past the boundary. A close needs nothing after its two dashes, so
    // the body may end there, while an opening delimiter needs its whole CRLF.
    if (after + 1 < body.size() && body.at(after) == '-' && body.at(after + 1) == '-')
        return true;
    while (after < body.size() && IsLinearSpace(body.at(after)))
        ++after;
    return after + 1 < body.size() && body.at(after) == '\r' && body.at(after + 1) == '\n';
}

int CMultipartParser::FindDelimiter(const QByteArray& body, const QByteArray& delimiter, int from)
{
    // A delimiter is CRLF "--boundary" followed by "--" (the close) or by optional
    // white space and CRLF. The same bytes followed by anything else are data.
    int at = from;
    for (;;) {
        at = body.indexOf(delimiter, at);
        if (at < 0)
            return -1;
        if (DelimiterTailValid(body, at + delimiter.size()))
            return at;
        // With boundary "a", the bytes CRLF "--ab" match but have a wrong tail, so the search goes
        // on one byte later.
        ++at;
    }
}

bool CMultipartParser::ParsePartHeaders(const QByteArray& block, STMultipartPart* part)
{
    const QList<QByteArray> lines = block.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // A line that starts with white space continues the header before it and is joined to it
        // with one space. As the first line it has nothing to continue, so the block is refused.
        if (IsLinearSpace(line.at(0))) {
            if (part->headers.isEmpty())
                return false;
            part->headers.last().second.append(' ').append(line.trimmed());
            continue;
        }
        const int colon = line.indexOf(':');
        // Zero means an empty header name, which is refused just like a missing colon.
        if (colon <= 0)
            return false;
        part->headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    // Read only after the loop, since a continuation line may still add parameters to the header.
    const QByteArray disposition = part->header("Content-Disposition");
    if (!disposition.isEmpty()) {
        part->name = QString::fromUtf8(HeaderParameter(disposition, "name"));
        bool extended = false;
        const QByteArray extendedName = HeaderParameter(disposition, "filename*", &extended);
        bool plain = false;
        const QByteArray plainName = HeaderParameter(disposition, "filename", &plain);
        // An empty file name that was sent still counts as a file name, which sets a file field
        // with no file chosen apart from a plain field.
        part->hasFileName = extended || plain;
        part->fileName = QString::fromUtf8(extended ? DecodeExtendedValue(extendedName) : plainName);
    }
    part->contentType = part->header("Content-Type");
    return true;
}

bool CMultipartParser::ParseWithBoundary(const QByteArray& boundary, const QByteArray& body,
                                         QList<STMultipartPart>* parts)
{
    parts->clear();
    if (boundary.isEmpty())
        return false;

    const QByteArray dashBoundary = "--" + boundary;
    const QByteArray delimiter = "\r\n" + dashBoundary;

    // The first delimiter may open the body or follow a preamble.
    int at = -1;
    // A delimiter at offset 0 has no CRLF before it, so FindDelimiter would miss it.
    if (body.startsWith(dashBoundary) && DelimiterTailValid(body, dashBoundary.size()))
        at = 0;
    if (at < 0) {
        const int found = FindDelimiter(body, delimiter, 0);
        if (found < 0)
            return false;
        // Skips the CRLF, so that at points to the leading dashes on every way into the loop; the
        // step at the loop's end does the same.
        at = found + 2;
    }

    QList<STMultipartPart> result;
    for (;;) {
        int pos = at + dashBoundary.size();
        if (pos + 1 < body.size() && body.at(pos) == '-' && body.at(pos + 1) == '-')
            break; // close delimiter; the epilogue is ignored
        while (pos < body.size() && IsLinearSpace(body.at(pos)))
            ++pos;
        if (pos + 1 >= body.size() || body.at(pos) != '\r' || body.at(pos + 1) != '\n')
            return false;
        pos += 2;

        // The search starts after the CRLF that ends the delimiter line, so that CRLF cannot also
        // open the next delimiter. With boundary "b", "--b" CRLF CRLF "--b--" gives pos 5 and next
        // 5: a part with neither headers nor data.
        const int next = FindDelimiter(body, delimiter, pos);
        if (next < 0)
            return false; // no closing delimiter: truncated

        STMultipartPart part;
        int dataStart = next;
        if (next > pos) {
            if (body.mid(pos, 2) == "\r\n") {
                dataStart = pos + 2; // no headers
            } else {
                const int headerEnd = body.indexOf("\r\n\r\n", pos);
                // The blank line may share its CRLF with the next delimiter. With pos 5 and "A:1"
                // CRLF CRLF "--b--", headerEnd is 8 and next is 10, which is accepted, and
                // qMin(12, 10) leaves the data empty. A blank line found any later lies outside
                // this part, so its headers never ended.
                if (headerEnd < 0 || headerEnd + 2 > next)
                    return false;
                if (!ParsePartHeaders(body.mid(pos, headerEnd - pos), &part))
                    return false;
                dataStart = qMin(headerEnd + 4, next);
            }
        }
        // The CRLF before a delimiter belongs to the delimiter, not to the data.
        part.data = body.mid(dataStart, next - dataStart);
        result.append(part);
        at = next + 2;
    }
    // A close delimiter with no part before it counts as damaged; the caller's list was emptied at
    // the start and stays so.
    if (result.isEmpty())
        return false;
    *parts = result;
    return true;
}

void CMultipartParser::AttachParts(STRecordedRequest* request)
{
    const QByteArray contentType = request->header("Content-Type");
    request->parts.clear();
    request->isMultipart = HeaderToken(contentType).toLower().startsWith("multipart/");
    // A multipart type without a usable boundary also ends up as damaged, because
    // ParseWithBoundary refuses an empty one.
    request->multipartDamaged = request->isMultipart && !Parse(contentType, request->body, &request->parts);
}
