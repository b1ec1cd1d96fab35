#pragma once
// The steps of replacing a file safely, in order: a test may make any one of them fail.
enum class TSafeWriteStep { CreateTemp, WriteTemp, SyncTemp, Rename, SyncDirectory };
