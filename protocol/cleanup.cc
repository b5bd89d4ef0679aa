/*
 * Removes a run's private cache folder in clean mode. release_cache_directory closes the held
 * folder first, erase_private_dir checks that the folder's parent is a cache root, and erase_tree
 * then deletes it depth first.
 */
#include "protocol/cleanup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/cache_directory.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/program_location.h"

namespace {

constexpr int deletion_attempts = 11;

}  // namespace

void erase_private_dir(const char* dir) {
  if (!dir || !*dir || !is_clean_mode()) return;
  char* parent = folder_of(dir);
  if (!parent) return;
  // Only a folder directly inside a cache root is private to one run.
  bool private_folder = strncmp(base_name(parent), cache_root_prefix,
                                strlen(cache_root_prefix)) == 0;
  free(parent);
  if (private_folder) erase_tree(dir);
}

void release_cache_directory(CacheFolder* folder) {
  const bool opened = folder->fd >= 0;
  if (opened) close_file(folder->fd);
  folder->fd = -1;
  // Whether to erase is decided from the descriptor saved before it was reset to -1.
  if (opened) erase_private_dir(folder->path);
  free(folder->path);
  folder->path = nullptr;
}

void erase_tree(const char* dir) {
  if (!dir || !*dir) return;
  FolderListing* listing = open_listing(dir);
  if (!listing) return;
  const char* name;
  bool is_folder;
  while (next_entry(listing, &name, &is_folder)) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    size_t size = strlen(dir) + strlen(name) + 2;
    char* path = static_cast<char*>(malloc(size));
    // An entry whose path cannot be allocated is skipped, so it and its folder stay.
    if (!path) continue;
    snprintf(path, size, "%s%c%s", dir, path_separator, name);
    if (is_folder) {
      erase_tree(path);
    } else {
      // The empty loop stops at the first successful removal or after deletion_attempts tries.
      for (int i = 0; i < deletion_attempts && remove_file(path) != 0; ++i) {
      }
    }
    free(path);
  }
  close_listing(listing);
  // Fails and leaves the folder in place when any entry inside it survived.
  remove_folder(dir);
}
