// The neural network's weights file of arbitrary bytes, loaded into the classifier.
#include "ClassifierNeuralNet.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzFile(data, size, ".model");
    ClassifierNeuralNet clsf;
    clsf.loadModel(path);
    return 0;
}
