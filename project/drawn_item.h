// What polyads and transitions share as items of the model drawing: the
// stored form of their device rectangle and their time stamps, and the
// device rectangle of what they drew.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "project/painter.h"

class Archive;

// The rectangle as four int32, then an int16: `storedTag` when storing,
// read and ignored when loading.
void TransferDrawnRect(Archive& archive, PainterRect& rect, std::int16_t storedTag);
// Each time stamp in the archive's time form, in turn.
void TransferTimes(Archive& archive, std::initializer_list<std::int64_t*> times);
// The device rectangle of a rectangle in logical coordinates.
PainterRect DeviceRect(const Painter& painter, const PainterRect& logical);
