/*
 * Each directory change restarts a one-shot timer with the delay FBurst gives, and the callback
 * runs only when that timer fires.
 */
#include "platform/qt/QtFolderWatch.h"

#include <QFile>
#include <utility>

namespace orvi {

QtFolderWatch::QtFolderWatch(std::function<void()> Changed) : FChanged(std::move(Changed)) {
  FSettle.setSingleShot(true);
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this,
          [this] { FSettle.start(FBurst.Changed(TFolderSettle::TClock::now())); });
  connect(&FSettle, &QTimer::timeout, this, [this] {
    FBurst.Read();
    FChanged();
  });
}

void QtFolderWatch::Watch(const std::string& Folder) {
  // Naming the same folder again leaves a pending notice running.
  if (Folder == FFolder) return;
  // Otherwise a change still settling in the old folder would be told as one of the new.
  FSettle.stop();
  FBurst.Read();
  if (!FWatcher.directories().isEmpty()) FWatcher.removePaths(FWatcher.directories());
  FFolder = Folder;
  // Names are the file system's bytes, which need not be UTF-8.
  if (!Folder.empty()) FWatcher.addPath(QFile::decodeName(QByteArray::fromStdString(Folder)));
}

}  // namespace orvi
