#pragma once
// Files embedded in a module's binary (the editor's PNG images), so that a
// plug-in needs nothing beside its shared library. A build links one table
// per image set and hands it to the graphics object it makes.
//
// Threads: the tables are constant data; any thread may read them.

#include <cstddef>
#include <cstdint>

struct IResource {
    int id;               // resource id (the editor's images are 101..142)
    const uint8_t* data;  // the file's bytes
    size_t size;          // in bytes
};

struct IResourceTable {
    const IResource* entries;
    int count;

    // The entry with this id, or null.
    const IResource* Find(int id) const {
        for (int i = 0; i < count; ++i)
            if (entries[i].id == id) return &entries[i];
        return nullptr;
    }
};
