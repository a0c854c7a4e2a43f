#include "calc/matr_elm_builder.h"

#include "platform/messages.h"

int BuildMatrElmFile(int, int, int, const std::string&, const std::string&, const std::string&, int,
                     const std::string& outputPath, CalculationProgress*) {
  ShowText(FormatString("The matrix-element builder is not built yet: '%s' not written\n", outputPath.c_str()), 0);
  return 0;
}
