#include "WindowHub.h"

#include "Classifier.h"

WindowHub::WindowHub(QWidget* parent) : QMainWindow(parent) {}

// Out of line, where the classifier's type is complete
WindowHub::~WindowHub() = default;
