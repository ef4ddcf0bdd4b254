#include "TovraInk/PDFFile.h"

#include "TovraInk/PDFSigner.h"

#include <cmath>

namespace tovra {

namespace {

[[noreturn]] void failPages()
{
    throw PDFFileError();
}

} // namespace

std::optional<PDFFile::Box> PDFFile::intersection(const Box &a, const Box &b)
{
    const double left = std::max(a[0], b[0]);
    const double right = std::min(a[0] + a[2], b[0] + b[2]);
    const double bottom = std::max(a[1], b[1]);
    const double top = std::min(a[1] + a[3], b[1] + b[3]);
    if (!(left < right && bottom < top))
        return std::nullopt;
    return Box{left, bottom, right - left, top - bottom};
}

std::optional<PDFFile::Box> PDFFile::box(const std::optional<PDFObject> &value)
{
    if (!value)
        return std::nullopt;
    const PDFObject resolved = resolve(*value);
    const PDFObject::Array *items = resolved.arrayItems();
    if (!items || items->size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto real = resolve((*items)[size_t(i)]).realValue();
        if (!real || !std::isfinite(*real) || std::fabs(*real) >= 1e9)
            return std::nullopt;
        v[i] = *real;
    }
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

std::vector<PDFFile::Page> PDFFile::pages()
{
    const PDFObject root = resolve(m_trailer.get("Root"));
    const PDFDictionary *catalog = root.dictionaryOrStream();
    if (!catalog)
        failPages();
    const PDFObject *tree = catalog->get("Pages");
    const auto reference = tree ? tree->referenceValue() : std::nullopt;
    if (!reference)
        failPages();
    std::set<qint64> visited;
    std::vector<Page> pages;
    visit(*reference, 0, Inherited(), visited, pages);
    return pages;
}

void PDFFile::visit(PDFReference node, int level, const Inherited &inherited, std::set<qint64> &visited,
                    std::vector<Page> &pages)
{
    if (level > maxTreeLevel || !visited.insert(node.number).second || qint64(pages.size()) >= maxPages)
        failPages();
    const PDFObject object = resolve(PDFObject::reference(node.number, node.generation));
    const PDFDictionary *dictionary = object.dictionaryOrStream();
    if (!dictionary)
        failPages();
    const auto own = [&](const char *key, const std::optional<PDFObject> &fallback) -> std::optional<PDFObject> {
        if (const PDFObject *value = dictionary->get(key))
            return *value;
        return fallback;
    };
    const Inherited here{own("Resources", inherited.resources), own("MediaBox", inherited.mediaBox),
                         own("CropBox", inherited.cropBox), own("Rotate", inherited.rotate)};
    const PDFObject *type = dictionary->get("Type");
    bool inner = false;
    if (type && type->isName("Pages"))
        inner = true;
    else if (type && type->isName("Page"))
        inner = false;
    else
        inner = dictionary->get("Kids") != nullptr;

    if (inner) {
        const PDFObject kids = resolve(dictionary->get("Kids"));
        if (const PDFObject::Array *items = kids.arrayItems()) {
            for (const PDFObject &kid : *items) {
                const auto child = kid.referenceValue();
                if (!child)
                    failPages();
                visit(*child, level + 1, here, visited, pages);
            }
        }
        return;
    }
    const Box media = box(here.mediaBox).value_or(Box{0, 0, 612, 792});
    Box visible = media;
    if (const auto crop = box(here.cropBox))
        if (const auto both = intersection(*crop, media))
            visible = *both;
    std::optional<qint64> rotate;
    if (here.rotate)
        rotate = resolve(*here.rotate).integerValue();
    pages.push_back(Page{node.number, node.generation, *dictionary, here.resources, visible,
                         rotate ? PDFSigner::normalizedRotation(*rotate) : 0});
}

} // namespace tovra
