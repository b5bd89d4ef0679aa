// Removal of a private cache directory after the run, in clean mode.
#ifndef PROTOCOL_CLEANUP_H_
#define PROTOCOL_CLEANUP_H_

struct CacheFolder;

// In clean mode, removes `dir` with everything in it when its parent
// folder's name begins with "zem-" (a cache root); otherwise does nothing.
void erase_private_dir(const char* dir);

// The end of a run's use of its cache directory: closes the folder, then, in
// clean mode, removes it as erase_private_dir() does, and frees its path.
// Nothing of the run may hold the folder open when it goes: Windows refuses
// to remove an open folder. A folder that was never opened (refused by the
// checks) is left alone.
void release_cache_directory(CacheFolder* folder);

// Removes everything inside `dir`, then `dir` itself. Links are removed,
// never followed; a file that resists 11 attempts stays (and so do the
// folders above it). Nothing is reported.
void erase_tree(const char* dir);

#endif  // PROTOCOL_CLEANUP_H_
