#pragma once

#include <QString>
#include <QStringList>

// The user folders of a prefix ("Desktop", "Documents", "Downloads", "Music", "Pictures",
// "Videos" of each user in drive_c/users) are links to folders of the user's home, as
// Wine makes them: to the user's folder of that kind (xdg-user-dirs) when it is a folder,
// else to the home's folder of that English name when it is one, else to the home folder
// itself; but the desktop, where installers put their shortcuts, never leads to the home
// folder itself: without a desktop folder the user's one is made. A bottle copied from a template keeps the links the template was made with, so
// they are made again for the user's folders of today.
namespace UserFolders {

// The names of the linked folders, as they are in the prefix.
QStringList names();
// The folder the link of that name leads to for the user now.
QString targetOf(const QString &name);

// Points the prefix's user-folder links at targetOf(). With onlyFallbacks (a bottle in
// use) only a link that leads to the home folder itself or to nothing is changed: a link
// the user has pointed somewhere else stays. Real folders in their place are left alone,
// and no link on the way into the prefix's users folder is followed. Returns the links
// changed.
QStringList follow(const QString &prefix, bool onlyFallbacks);

} // namespace UserFolders
