// A value alone on its cache lines, so that threads writing neighbours (the
// slots of a parallel loop, a thread's scratch) do not contend for them.
#pragma once

template <class T>
struct alignas(64) CacheLineAligned {
  T value;
};
