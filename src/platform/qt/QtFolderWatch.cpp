#include "platform/qt/QtFolderWatch.h"

#include <QFile>
#include <utility>

#include "viewer/Platform.h"

namespace orvi {

QtFolderWatch::QtFolderWatch(std::function<void()> Changed) : FChanged(std::move(Changed)) {
  FSettle.setSingleShot(true);
  FSettle.setInterval(FolderSettleMs);
  // Each change puts the reading off again, so that a burst is read once it is over.
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, &FSettle, qOverload<>(&QTimer::start));
  connect(&FSettle, &QTimer::timeout, this, [this] { FChanged(); });
}

void QtFolderWatch::Watch(const std::string& Folder) {
  if (Folder == FFolder) return;
  FSettle.stop();
  if (!FWatcher.directories().isEmpty()) FWatcher.removePaths(FWatcher.directories());
  FFolder = Folder;
  // Names are the file system's bytes, which need not be UTF-8.
  if (!Folder.empty()) FWatcher.addPath(QFile::decodeName(QByteArray::fromStdString(Folder)));
}

}  // namespace orvi
