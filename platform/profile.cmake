# Private-profile files, the settings store and the places of the player's files.
target_sources(quenda_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StrToInt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/PrivateProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/SettingsStore.cpp
)
