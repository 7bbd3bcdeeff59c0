/*
 * Searches the stream's content for the marker and, when it is missing, overwrites the end of the
 * file. The seek before the write is also required by C when a stream changes from reading to
 * writing.
 */
#include "PackageMarker.h"

#include <cstring>
#include <string>

namespace {

const char kMarker[] = "KVD";
const char kMarkedEnd[] = "_KVD]";

}  // namespace

CPackageMarker::Outcome CPackageMarker::Mark(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) return Outcome::kFailed;
  const long size = ftell(file);
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) return Outcome::kFailed;
  std::string content(static_cast<size_t>(size), '\0');
  // A text-mode stream can deliver fewer bytes than the size, so the unread tail is dropped.
  content.resize(fread(&content[0], 1, content.size(), file));
  if (content.find(kMarker) != std::string::npos) return Outcome::kAlreadyMarked;
  if (fseek(file, size > 0 ? size - 1 : 0, SEEK_SET) != 0) return Outcome::kFailed;
  if (fprintf(file, "%s", kMarkedEnd) != static_cast<int>(strlen(kMarkedEnd)) || fflush(file) != 0) {
    return Outcome::kFailed;
  }
  return Outcome::kMarked;
}
