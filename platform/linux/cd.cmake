# The CD backend of quenda_platform_linux: drive table, CD audio device, disc images, volume information.
target_sources(quenda_platform_linux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CdioSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CueDisc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CueSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageDisc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxCdAudioDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxDriveTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MountInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackFeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PollingMediaMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PulseOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SilentOutput.cpp
)
target_link_libraries(quenda_platform_linux PUBLIC
  PkgConfig::CDIO PkgConfig::PARANOIA PkgConfig::PULSE PkgConfig::UDEV PkgConfig::SNDFILE)
