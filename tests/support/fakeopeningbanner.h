#pragma once

#include "openingbanner.h"

#include <QList>
#include <QObject>

// A launch banner for the document opener's tests: records what the opener showed. Each
// banner appends its record to FakeOpeningBanner::records() when it is made, so the
// record outlives the banner (the opener deletes it when its wait ends).
//
//   WineFileHandler::setBannerFactory([] { return new FakeOpeningBanner; });
class FakeOpeningBanner : public QObject, public OpeningBanner
{
public:
    struct Record {
        QString appName;
        QString status;
        QString message;
        bool iconSet = false;
        bool iconNull = true;
        int shown = 0;
        bool runOver = false;
        bool deleted = false;
    };

    FakeOpeningBanner()
    {
        records().append(Record());
        index = records().size() - 1;
    }
    ~FakeOpeningBanner() override { records()[index].deleted = true; }

    static QList<Record> &records()
    {
        static QList<Record> all;
        return all;
    }

    void setAppName(const QString &name) override { records()[index].appName = name; }
    void setStatus(const QString &status) override { records()[index].status = status; }
    void setMessage(const QString &message) override { records()[index].message = message; }
    void setAppIcon(const QIcon &icon) override
    {
        records()[index].iconSet = true;
        records()[index].iconNull = icon.isNull();
    }
    void showAndActivate() override { ++records()[index].shown; }
    void setRunOver() override { records()[index].runOver = true; }
    QObject *object() override { return this; }

private:
    int index = 0;
};
