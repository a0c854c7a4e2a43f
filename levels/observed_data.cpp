/*
 * Defines the shared g_ObservedData and how its reading list and its calculated level list are
 * emptied.
 */
#include "levels/observed_data.h"

CObservedData g_ObservedData;

CObservedData::~CObservedData() { RemoveAllLevels(); }

int CObservedData::RemoveAll() {
  m_readingList.clear();
  return 1;
}

int CObservedData::RemoveAllLevels() {
  m_levelList.clear();
  m_bLoaded = 0;
  m_tLoadTime = 0;
  return 1;
}
