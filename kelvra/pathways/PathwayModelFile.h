#pragma once

// The pathway map's own XML model file (root element "model"): species with
// positions and per-sample amounts, reactions with their participants, and the
// background image. Reading and writing work on plain records, so that the
// format needs Qt Core only; the map turns the records into nodes and back.

#include <QString>

#include <map>
#include <vector>

class QIODevice;

namespace pathwaymodel {

// One element of a file in document order, with the attributes the map uses
struct Element {
    enum Kind { Species, Reaction, Reactant, Product, BackgroundImage };
    Kind kind = Species;
    QString id;  // lower-cased
    QString name;
    QString formula;
    QString filename;  // backgroundImage
    bool hasCharge = false;
    int charge = 0;  // truncated toward zero
    bool hasExpectedRt = false;
    float expectedRt = 0;
    double x = 0;
    double y = 0;
    int visible = 0;
    int reversable = 0;
    int stoch = 0;
};

struct Document {
    std::vector<Element> elements;
    // Texts of "concentration", "concentrationsLabeled" and "fluxes" by id
    std::map<QString, QString> concentration;
    std::map<QString, QString> labeled;
    std::map<QString, QString> fluxes;
    bool error = false;
    qint64 errorLine = 0;
    QString errorText;
};

// Reads until the end of the document or its first error; what was read
// before an error is kept
Document read(QIODevice& input);

// A comma-separated list of numbers: every piece (empty ones too) gives one
// value, 0 where the piece is no number
std::vector<float> parseValues(const QString& text);

struct SpeciesOut {
    QString id;
    QString name;
    bool visible = false;
    double x = 0;
    double y = 0;
    bool hasCompound = false;
    QString formula;
    float expectedRt = 0;
    std::vector<float> concentrations;
    std::vector<float> labeledConcentrations;
};

struct ReactionOut {
    QString id;
    QString name;
    bool visible = false;
    double x = 0;
    double y = 0;
    std::vector<QString> reactants;
    std::vector<QString> products;
};

struct Model {
    std::vector<SpeciesOut> species;
    std::vector<ReactionOut> reactions;
    QString backgroundImage;
};

// The whole document as UTF-8 text, indented, without declaration
QByteArray write(const Model& model);

}  // namespace pathwaymodel
