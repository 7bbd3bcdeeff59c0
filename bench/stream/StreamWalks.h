// The work each library does on the benchmark's files: a forward walk that visits every element
// of a file, and a write of many small elements.
//
// Ours (StreamOurs.cpp): the streaming read mode walking depth first with FindElem, IntoElem and
// OutOfElem and reading "id" of each element; the same walk over a whole document loaded with
// CXmlDoc::Load; and the streaming write mode. Peers (StreamPeers.cpp): expat with empty
// handlers but an element counter, libxml2's text reader reading "id" of each element, and
// plain fwrite of the same text our writer makes.
//
// Each function opens, works and closes within the call, and returns false (with result
// holding what was counted up to then) when the file cannot be opened or read whole.
#ifndef BRINDLE_BENCH_STREAM_STREAMWALKS_H_
#define BRINDLE_BENCH_STREAM_STREAMWALKS_H_

// What a walk saw; walks of one file agree on elements.
struct WalkResult {
  long long elements = 0;        // elements visited
  long long attributeBytes = 0;  // bytes of the "id" values read (0 for expat, which reads none)
};

bool WalkOursStreaming(const char* path, WalkResult& result);
bool WalkOursWholeDocument(const char* path, WalkResult& result);
bool WalkExpat(const char* path, WalkResult& result);
bool WalkLibxml2Reader(const char* path, WalkResult& result);

// Writes <root> holding count elements <item id="N"/> (N from 0), flushing to the file every
// flushEvery elements.
bool WriteOursStreaming(const char* path, long long count, long long flushEvery);
// Writes the same bytes with fwrite, one call per element; with sync, fsync before fclose, as
// our writer syncs the file before Close returns.
bool WriteFwrite(const char* path, long long count, bool sync);

#endif  // BRINDLE_BENCH_STREAM_STREAMWALKS_H_
