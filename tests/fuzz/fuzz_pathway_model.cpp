// The pathway map's model-file reader on arbitrary bytes. What it reads must
// be written back as a file that reads again into the same elements.
#include <QBuffer>

#include <cstdlib>

#include "PathwayModelFile.h"

namespace {

// Checks that a model survives being read, written and read again. The entry point reads the input
// into a document, modelOf sorts its flat element list into species, reactions and a background
// image, and the written result must read back without error and with the expected number of
// elements. Only that count is compared, not names or values.
pathwaymodel::Model modelOf(const pathwaymodel::Document& doc)
{
    pathwaymodel::Model model;
    for (const pathwaymodel::Element& e : doc.elements) {
        switch (e.kind) {
        case pathwaymodel::Element::Species: {
            pathwaymodel::SpeciesOut s;
            s.id = e.id;
            s.name = e.name;
            s.visible = e.visible != 0;
            const auto found = doc.concentration.find(e.id);
            if (found != doc.concentration.end())
                s.concentrations = pathwaymodel::parseValues(found->second);
            model.species.push_back(s);
            break;
        }
        case pathwaymodel::Element::Reaction: {
            pathwaymodel::ReactionOut r;
            r.id = e.id;
            r.name = e.name;
            model.reactions.push_back(r);
            break;
        }
        case pathwaymodel::Element::Reactant:
        case pathwaymodel::Element::Product:
            // A reactant or product belongs to the latest reaction before it in the list; one that
            // comes before any reaction is dropped, since back() on an empty vector is undefined.
            if (!model.reactions.empty())
                (e.kind == pathwaymodel::Element::Reactant ? model.reactions.back().reactants
                                                            : model.reactions.back().products)
                    .push_back(e.id);
            break;
        case pathwaymodel::Element::BackgroundImage:
            // With several background images, the last one wins.
            model.backgroundImage = e.filename;
            break;
        }
    }
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    const pathwaymodel::Document doc = pathwaymodel::read(input);
    // Flux values do not enter the model, so they are parsed here only to exercise parseValues.
    for (const auto& [id, text] : doc.fluxes)
        pathwaymodel::parseValues(text);

    const pathwaymodel::Model model = modelOf(doc);
    QBuffer output;
    output.setData(pathwaymodel::write(model));
    output.open(QIODevice::ReadOnly);
    const pathwaymodel::Document again = pathwaymodel::read(output);
    if (again.error)
        std::abort();
    // The extra one is for the background image. Two species and one reaction with one reactant
    // and two products give 2 + 1 + 1 + 3 = 7.
    std::size_t expected = model.species.size() + model.reactions.size() + 1;
    for (const pathwaymodel::ReactionOut& r : model.reactions)
        expected += r.reactants.size() + r.products.size();
    if (again.elements.size() != expected)
        std::abort();
    return 0;
}
