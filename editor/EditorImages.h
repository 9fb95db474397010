#pragma once
// The editor's 42 images, drawn at build time and linked into the binary as
// PNG files: one table per size, each with the ids 101..142 of the image
// table in editor/EditorLayout.h. A build links the sets it shows:
// voxtrel_editor_images_half (VST 2.4), both (VST 3, whose views choose).
//
// Threads: the tables are constant data; any thread may read them.

#include "framework/graphics/IResource.h"

extern const IResourceTable kEditorImagesFull;  // full size, 2000 x 1060 editor
extern const IResourceTable kEditorImagesHalf;  // half size, 1000 x 530 editor
