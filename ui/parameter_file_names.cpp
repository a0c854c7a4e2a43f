/*
 * Decides whether a polyad's or transition's parameter file was chosen, derives the base of the
 * other file names from it, and runs the choosers that set it or the observed-data file.
 */
#include "ui/parameter_file_names.h"

#include <strings.h>

#include "ui/file_dialogs.h"

bool ParameterFileChosen(const std::string& name, const std::string& parFile) {
  // The comparison ignores case. With the name "Ground", the file "GROUND.PAR" is not chosen,
  // while "dir/Ground.par" is.
  return strcasecmp(parFile.c_str(), (name + ".par").c_str()) != 0;
}

std::string DerivedFileBase(const std::string& name, std::string& parFile, bool fileChosen) {
  if (!fileChosen) {
    parFile = name + ".par";
    return name;
  }
  // The suffix test ignores case: "a/B.Par" gives the base "a/B", while "a/B.txt" has no ".par"
  // and is the base whole.
  const bool par = parFile.size() >= 4 && strcasecmp(parFile.c_str() + parFile.size() - 4, ".par") == 0;
  return par ? parFile.substr(0, parFile.size() - 4) : parFile;
}

void ChooseParameterFile(QWidget* parent, const char* filter, const std::string& name, std::string& parFile,
                         bool& fileChosen) {
  FileRequest request;
  request.save = true;
  // It names the file, which the Build writes later: nothing is replaced now.
  request.overwritePrompt = false;
  request.filter = filter;
  request.defaultExtension = "par";
  request.initialPath = fileChosen ? parFile : name + ".par";
  const std::string path = ChooseFile(parent, request);
  // An empty path means the chooser was cancelled; parFile and fileChosen are left unchanged.
  if (path.empty()) return;
  parFile = path;
  fileChosen = true;
}

void ChooseObservedFile(QWidget* parent, const char* filter, const char* defaultExtension, std::string& file) {
  FileRequest request;
  request.filter = filter;
  request.defaultExtension = defaultExtension;
  request.initialPath = file;
  request.mustExist = true;
  const std::string path = ChooseFile(parent, request);
  // On cancel `file` keeps its previous value.
  if (!path.empty()) file = path;
}
