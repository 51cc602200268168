// The sample project's images: small textures drawn by formula (plaster,
// tiles, planks, a painted door, the two coats of the skinned body ...),
// the same pixels on every run, written through the image plug-in's
// exporters (BMP or Targa by the file's extension).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/types/DBitmap.h"

namespace mksample {

// The file names of every picture, in the order they are written.
std::vector<std::string> PictureNames();

// The picture of that file name; null for a name not in the list.
std::unique_ptr<zephTypes::DBitmap> MakePicture(const std::string& name);

// Writes every picture into the folder. False, with the reason, when the
// image plug-in is missing or a file cannot be written.
bool WritePictures(const std::filesystem::path& folder, std::string& error);

// Writes the on-screen controls' images (the navigation ball, its show and
// hide buttons, a lamp button's two states, the map and guideline
// buttons' two states each) into the folder, beside the
// ball's set-up file osk_image.xml (a text part).
bool WriteOskImages(const std::filesystem::path& folder, std::string& error);

} // namespace mksample
