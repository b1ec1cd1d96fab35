#pragma once
// Where the player's files live: the per-user configuration folder of the XDG
// base-directory rules. Every call looks at the environment and the folder
// afresh, so nothing here is cached.

#include <QString>

// $XDG_CONFIG_HOME/Quenda; ~/.config/Quenda when XDG_CONFIG_HOME is unset, empty
// or not an absolute path.
QString ConfigDirectory();

// The file that stands for the registry key Software\Quenda\CD Player.
QString SettingsFileName();

// The disc catalogue: <ConfigDirectory>/CDPlayer.ini, or the existing file in
// that folder whose name is "CDPlayer.ini" in any case (the exact spelling wins
// when several exist, then the first in code-point order).
QString CatalogueFileName();
