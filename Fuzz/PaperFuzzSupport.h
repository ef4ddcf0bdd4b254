// Shared by the paper fuzz targets: the small paper they edit, and whether a paper node is one
// the store takes.
#pragma once

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"
#include "TovraPaperEngine/PaperFixtures.h"

namespace tovra::fuzz {

inline const DocNode &paperFixture()
{
    static const DocNode document = PaperFixtures::document(2, 3, 4, 11);
    return document;
}

inline bool storable(const DocNode &paper)
{
    try {
        PaperRules::checkPaper(paper);
        PaperRules::canonical(paper.type, paper.attrs.value_or(Attrs()));
        for (const DocNode &page : paper.content.value_or(std::vector<DocNode>())) {
            PaperRules::canonical(page.type, page.attrs.value_or(Attrs()));
            for (const DocNode &object : page.content.value_or(std::vector<DocNode>()))
                PaperRules::canonical(object.type, object.attrs.value_or(Attrs()));
        }
    } catch (const DocumentValidationError &) {
        return false;
    }
    return true;
}

} // namespace tovra::fuzz
