#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Questions to the distribution's package database through "dpkg" and "dpkg-query", and
// Debian dependency expressions ("a, b | c (>= 1.2)") evaluated against the installed
// packages. Every tool run is synchronous on the caller's thread and waits at most
// 30000 ms; a tool that cannot run gives empty answers. Names and patterns are passed to
// the tools after "--", so a name that begins with "-" is only an unknown package.

// The installed version of a package as "dpkg -s" reports it ("1:2.30-1"); empty when the
// package is unknown.
QString dpkgPackageVersion(const QString &package);

// Names of the installed packages matching a dpkg-query pattern (glob characters allowed),
// in the tool's order. Packages that are not fully installed ("deinstall ok config-files",
// "hold ok installed", ...) are not listed.
QStringList installedPackages(const QString &pattern);

// True when the package's status is "install ok installed"; then version is set to its
// installed version (otherwise left as it was).
bool packageStatus(const QString &package, QString &version);

// The unmet part of a dependency expression: package name to the relation written for it
// ("" for a plain name), ordered by name; empty when the expression is satisfied. Groups are
// separated by ",", alternatives by "|"; a relation is "(op version)" with op one of
// << <= = >= >> < > (< and > are strict), compared by "dpkg --compare-versions".
QMap<QString, QString> evalDependencyExpression(const QString &expression);

// The package names of a dependency expression, every alternative of every group, in the
// order written (split as evalDependencyExpression splits it).
QStringList dependencyExpressionNames(const QString &expression);

// True when evalDependencyExpression gives an empty map.
bool isDependencySatisfied(const QString &expression);

// The dpkg database folder the queries read ("--admindir"); empty (the default) means the
// system's. Tests point it at a status database of their own.
void setDpkgAdminDir(const QString &adminDir);
// The folder set with setDpkgAdminDir (empty: the system's).
QString dpkgAdminDir();
