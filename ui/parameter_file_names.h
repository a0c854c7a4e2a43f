// The parameter file of a polyad or transition and the file names derived
// from it, shared by the dialogs that add or update one.
#pragma once

#include <string>

class QWidget;

// Whether a parameter file counts as chosen: it is not the name + ".par".
bool ParameterFileChosen(const std::string& name, const std::string& parFile);

// The base of the derived file names: the chosen parameter file without its
// ".par", or else `name`, whose parameter file becomes name + ".par".
std::string DerivedFileBase(const std::string& name, std::string& parFile, bool fileChosen);

// "Change File Names": asks for the parameter file, starting at the chosen
// one or else at `name` + ".par"; a chosen path becomes `parFile` and sets
// `fileChosen`.
void ChooseParameterFile(QWidget* parent, const char* filter, const std::string& name, std::string& parFile,
                         bool& fileChosen);

// Asks for an existing file of observed data; `file` keeps its value when
// none is chosen.
void ChooseObservedFile(QWidget* parent, const char* filter, const char* defaultExtension, std::string& file);
