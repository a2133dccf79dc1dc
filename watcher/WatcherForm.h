#pragma once

// The generated form class Ui_folvanerGui, for code outside this folder (the
// tests) that reaches the window's widgets; including the generated header
// through this file keeps other targets' uic from looking for the form.
#include "ui_folvanerGui.h"
