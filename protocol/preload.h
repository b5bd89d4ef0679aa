// The runtime's shared libraries, loaded from the cache directory the
// launcher holds open. The runtime finds them beside itself ($ORIGIN), but
// the dynamic loader takes that folder's path from the system, by name, and
// a folder renamed on the way between its look and its open would hand it
// another user's library. Named in LD_PRELOAD through the folder held open,
// they are loaded before that search, which then finds them loaded.
#ifndef PROTOCOL_PRELOAD_H_
#define PROTOCOL_PRELOAD_H_

// Puts each of `names` (ended by a null pointer; those that are no shared
// library, without ".so" in their names, are passed over) in the open
// folder `folder_fd` in front of LD_PRELOAD for the programs started from
// now on. 0, or -1 when it could not be stored.
int preload_from_folder(int folder_fd, const char* const* names);

// Takes out of LD_PRELOAD what preload_from_folder() put there for the
// folder `folder_fd`, so the runtime's own children start with the user's
// setting (or none).
void drop_folder_preloads(int folder_fd);

#endif  // PROTOCOL_PRELOAD_H_
