// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/recordset.h"

#include <QImage>
#include <QString>

namespace vostry {

// Loads a picture into image: with inDB from the bytes of the column
// fieldName of rs's current row (fileName only has to be non-blank), else
// from the file fileName, a relative name counting from the current folder
// (the adventure's). A blank fileName changes nothing. Any format Qt reads
// (BMP, JPEG, GIF, PNG, ...) will do.
//
// A picture that cannot be had (a missing or unreadable file, a column
// without picture data) leaves image as it was and says nothing: one bad
// picture must not end the game. Returns true when image took a new picture.
bool ShowPicture(db::Recordset& rs, const QString& fieldName, QImage& image, bool inDB,
                 const QString& fileName);

// The file a stored picture name refers to, or "" when there is none.
// Names were written on a system whose file names ignore letter case and
// separate folders with "\": both are accepted here.
QString FindPictureFile(const QString& fileName);

} // namespace vostry
