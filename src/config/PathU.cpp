/*
 * Forwards each call unchanged to the path namespace, so the rules for separators and errors live
 * there alone.
 */
#include "config/PathU.h"

#include "base/Path.h"

std::string PathJoin(std::string_view folder, std::string_view name) {
  return path::Join(folder, name);
}

std::string DirectoryOfPath(std::string_view p) { return path::DirectoryOf(p); }

std::string FileNameOf(std::string_view p) { return path::FileName(p); }

std::string StemOf(std::string_view p) { return path::Stem(p); }
