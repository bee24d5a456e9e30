/*
 * Detects an earlier copy of the program through a marker made from the executable's file name and
 * raises that copy's windows on request.
 */
#include "Utils/Util.SingleAppU.h"

#include <string>

#include "platform/SingleInstance.h"

namespace {
// The executable's file name, filled by the constructor, read by BringToFront.
std::string gExeFileName;
} // namespace

TSingleApp::TSingleApp() {
  gExeFileName = platform::ExecutableFileName();
  const platform::InstanceMarker marker = platform::CreateInstanceMarker(gExeFileName);
  fLoMutex = marker.handle;
  // BringToFront acts only once this flag is cleared.
  if (fLoMutex == nullptr || marker.alreadyExists) fFirstRun = false;
}

TSingleApp::~TSingleApp() {
  if (fLoMutex != nullptr) platform::ReleaseInstanceMarker(fLoMutex);
}

void TSingleApp::BringToFront() {
  if (fFirstRun) return;
  platform::BringInstancesToFront(gExeFileName);
}
