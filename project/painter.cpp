/*
 * Holds the model drawing's global pen width, 2 until a document sets it, and maps calculation
 * statuses to colours.
 */
#include "project/painter.h"

int g_nCurrentPenWidth = 2;

PainterColour StatusColour(int status) {
  switch (status) {
    case 0:
      return {255, 0, 0};
    case 1:
      return {255, 0, 255};
    case 2:
      return {0, 0, 255};
    case 3:
      return {0, 255, 255};
    case 4:
      return {0, 255, 0};
    default:
      return {0, 0, 0};
  }
}
