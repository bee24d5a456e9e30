/*
 * Reads and writes private files through the shared whole-file routines; the size ReadWhole
 * reports is not passed on to the caller.
 */
#include "platform/PrivateFile.h"

#include "platform/WholeFile.h"

namespace platform {

uint32_t ReadPrivateFile(const std::string &path, std::string &bytes) {
  uint64_t sizeSeen = 0;
  return detail::ReadWhole(path, File::Mode::ReadPrivate, File::Share::Read, 0, true, bytes, sizeSeen);
}

uint32_t WritePrivateFile(const std::string &path, std::string_view bytes) {
  return detail::WriteWhole(path, bytes, WholeFileTarget::Replace, true);
}

} // namespace platform
