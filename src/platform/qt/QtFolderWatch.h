#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "viewer/FolderSettle.h"

namespace orvi {

// Tells of changes of one folder's entries once they have settled (TFolderSettle), through the
// toolkit's watcher (inotify on Linux; where no watch can be set, nothing is told).
class QtFolderWatch : public QObject {
 public:
  explicit QtFolderWatch(std::function<void()> Changed);
  // Watches Folder instead of the last one; empty watches none.
  void Watch(const std::string& Folder);

 private:
  std::function<void()> FChanged;
  QFileSystemWatcher FWatcher;
  QTimer FSettle;
  TFolderSettle FBurst;
  std::string FFolder;
};

}  // namespace orvi
