// The settings store: values by name under the per-user key, and the remembered passwords kept
// only in protected form where no secret service answers (SecretStoreTest has one).
#include "platform/SettingsStore.h"
#include "platform/SettingsLocation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>

using sealdoc::TPasswordProtection;
using sealdoc::TSettingsStore;
using sealdoc::TUnprotectStatus;

namespace {

QString ReplacedAt(QString text, qsizetype at) {
    text[at] = text[at] == QChar('A') ? QChar('B') : QChar('A');
    return text;
}

unsigned ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 01000; // no such file
    return info.st_mode & 0777;
}

// Sets the file-creation mask for as long as the object lives.
class TUmask {
public:
    explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~TUmask() { ::umask(FOld); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t FOld;
};

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* FFolder = nullptr;

private slots:
    void initTestCase() {
        // No session bus, also when the program is run by hand: the user's keyring is never
        // reached, and every password takes the protected form.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
    }
    void init() {
        FFolder = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FFolder->path());
    }
    void cleanup() {
        delete FFolder;
        FFolder = nullptr;
    }

    void valuesPersistUnderTheUsersKey() {
        {
            TSettingsStore store;
            store.Write("Prefix", "enc_");
            store.Write("Suffix", "");
            QCOMPARE(store.FileName(), FFolder->path() + "/sealdoc/sealdoc.conf");
        }
        TSettingsStore store;
        QCOMPARE(store.Read("Prefix"), QString("enc_"));
        QCOMPARE(store.Read("Suffix"), QString());
        QCOMPARE(store.Read("never-written"), QString());
    }

    void earlierSettingsAreMovedOnceKeepingTheirModes() {
        const QString base = FFolder->path();
        QVERIFY(QDir(base).mkpath("Software"));
        const QString oldFile = base + "/Software/DOCSEAL.conf";
        const QString oldKey = base + "/Software/DOCSEAL.key";
        {
            QSettings old(oldFile, QSettings::IniFormat);
            old.setValue("Prefix", "enc_");
        }
        QFile key(oldKey);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("key material");
        key.close();
        QVERIFY(QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(oldKey, QFile::ReadOwner));
        sealdoc::TakeSettingsMoveNotice();

        TSettingsStore store;
        const QString newFile = base + "/sealdoc/sealdoc.conf";
        QCOMPARE(store.FileName(), newFile);
        QCOMPARE(store.Read("Prefix"), QString("enc_"));
        QVERIFY(!QFile::exists(oldFile) && !QFile::exists(oldKey));
        QCOMPARE(ModeOf(newFile), 0600u);
        QCOMPARE(ModeOf(base + "/sealdoc/sealdoc.key"), 0400u);
        QCOMPARE(ModeOf(base + "/sealdoc"), 0700u);
        QVERIFY(sealdoc::TakeSettingsMoveNotice().contains(newFile));

        // Said once: a file left in the old place later never replaces the current one.
        {
            QSettings old(oldFile, QSettings::IniFormat);
            old.setValue("Prefix", "stale_");
        }
        TSettingsStore again;
        QCOMPARE(again.Read("Prefix"), QString("enc_"));
        QVERIFY(sealdoc::TakeSettingsMoveNotice().isEmpty());
        QVERIFY(QFile::exists(oldFile));
    }

    void passwordsAreStoredOnlyProtected() {
        TSettingsStore store;
        store.WritePassword("userpass", "s3cret p\u00e4ss");
        const QString stored = store.Read("userpass");
        QVERIFY(TPasswordProtection::IsProtected(stored));
        QVERIFY(!stored.contains("s3cret"));
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::Ok);
        QCOMPARE(store.ReadPassword("userpass").Password, QString("s3cret p\u00e4ss"));

        // The file on disk holds no trace of the password either.
        QFile file(store.FileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));

        // A fresh initialisation vector each time: equal passwords do not look equal.
        store.WritePassword("ownerpass", "s3cret p\u00e4ss");
        QVERIFY(store.Read("ownerpass") != stored);

        // The key file is the user's alone.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(store.Protection().KeyFile()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        // No password is no value, and reads as no password.
        store.WritePassword("userpass", "");
        QCOMPARE(store.Read("userpass"), QString());
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::Ok);
        QCOMPARE(store.ReadPassword("userpass").Password, QString());
    }

    void storeIsPrivateWhateverTheUmask() {
        // Under a mask that lets everybody write, the folders and files made are the user's.
        const TUmask open(0);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           FFolder->path() + "/config/deeper");
        TSettingsStore store;
        store.Write("Prefix", "enc_");
        store.WritePassword("userpass", "secret");
        store.Write("Suffix", "_x"); // a later save keeps the file private
        QCOMPARE(store.Read("Prefix"), QString("enc_"));
        QCOMPARE(ModeOf(store.FileName()), 0600u);
        QCOMPARE(ModeOf(store.Protection().KeyFile()), 0600u);
        for (const char* folder : {"/config", "/config/deeper", "/config/deeper/sealdoc"})
            QCOMPARE(ModeOf(FFolder->path() + folder), 0700u);
    }

    void keyMadeByManyAtOnceServesThemAll() {
        // Writers that find no key file at the same moment end up with one key: every value
        // each of them stored can be read afterwards.
        constexpr int Trials = 40;
        constexpr int Writers = 4;
        for (int trial = 0; trial < Trials; ++trial) {
            const QString keyFile = FFolder->filePath(QString("keys/%1.key").arg(trial));
            std::vector<QString> stored(Writers);
            std::atomic<int> ready{0};
            std::vector<std::thread> writers;
            for (int i = 0; i < Writers; ++i) {
                writers.emplace_back([&, i] {
                    const TPasswordProtection protection(keyFile);
                    ++ready;
                    while (ready.load() < Writers) std::this_thread::yield();
                    stored[static_cast<std::size_t>(i)] =
                        protection.Protect(QString("pw%1").arg(i));
                });
            }
            for (std::thread& writer : writers) writer.join();
            const TPasswordProtection protection(keyFile);
            for (int i = 0; i < Writers; ++i) {
                const auto read = protection.Unprotect(stored[static_cast<std::size_t>(i)]);
                QVERIFY2(read.Status == TUnprotectStatus::Ok,
                         qPrintable(QString("trial %1, writer %2").arg(trial).arg(i)));
                QCOMPARE(read.Password, QString("pw%1").arg(i));
            }
            QCOMPARE(QDir(FFolder->filePath("keys")).entryList(QDir::Files).size(), trial + 1);
        }
    }

    void withoutSecretServiceTheFallbackIsKnownAtOnce() {
        TSettingsStore store;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!store.UsesSecretStore());
        store.WritePassword("userpass", "secret");
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(TPasswordProtection::IsProtected(store.Read("userpass")));

        // A password left in a secret store that no longer answers cannot be read now: no empty
        // password, and its marker stays for when the store answers again.
        store.Write("ownerpass", TSettingsStore::SecretStoreMarker);
        QCOMPARE(store.ReadPassword("ownerpass").Status, TUnprotectStatus::Unreadable);
        QCOMPARE(store.ReadPassword("ownerpass").Password, QString());
        QCOMPARE(store.Read("ownerpass"), QString(TSettingsStore::SecretStoreMarker));
    }

    void plainValueReadsAsItStands() {
        TSettingsStore store;
        store.Write("userpass", "typed long ago");
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::PlainValue);
        QCOMPARE(store.ReadPassword("userpass").Password, QString("typed long ago"));
    }

    // Settings that another account could change, or that are its own or a link, are never
    // trusted: the user's own are made private, once, and their passwords not taken.
    void settingsOthersControlAreNotTrusted_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("folder writable by others") << 0 << true;
        QTest::newRow("file writable by the group") << 1 << true;
        QTest::newRow("key writable by others") << 2 << true;
        QTest::newRow("file is a link") << 3 << false;
        QTest::newRow("folder is a link") << 4 << false;
    }
    void settingsOthersControlAreNotTrusted() {
        QFETCH(int, change);
        QFETCH(bool, trusted);
        QString file;
        {
            TSettingsStore store;
            store.Write("Prefix", "enc_");
            store.WritePassword("userpass", "mine");
            file = store.FileName();
            QVERIFY(store.TakeNotices().isEmpty());
        }
        const QString folder = QFileInfo(file).absolutePath();
        const QString keyFile = folder + "/" + QFileInfo(file).completeBaseName() + ".key";
        QSettings(file, QSettings::NativeFormat).setValue("ownerpass", "chosen by another");
        switch (change) {
        case 0:
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            break;
        case 1:
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0660) == 0);
            break;
        case 2:
            QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0666) == 0);
            break;
        case 3:
            QVERIFY(QFile::rename(file, FFolder->path() + "/elsewhere.conf"));
            QVERIFY(QFile::link(FFolder->path() + "/elsewhere.conf", file));
            break;
        case 4:
            QVERIFY(QDir().rename(folder, FFolder->path() + "/elsewhere"));
            QVERIFY(QFile::link(FFolder->path() + "/elsewhere", folder));
            break;
        }
        TSettingsStore store;
        QCOMPARE(store.Trusted(), trusted);
        QCOMPARE(store.TakeNotices().size(), 1);
        QCOMPARE(store.Read("Prefix"), trusted ? QString("enc_") : QString());
        for (const char* name : {"userpass", "ownerpass"}) {
            QCOMPARE(store.ReadPassword(name).Status,
                     trusted ? TUnprotectStatus::Unreadable : TUnprotectStatus::Ok);
            QCOMPARE(store.ReadPassword(name).Password, QString());
        }
        if (trusted) {
            QCOMPARE(ModeOf(folder), 0700u);
            QCOMPARE(ModeOf(file), 0600u);
            QVERIFY(ModeOf(keyFile) == 0600u || ModeOf(keyFile) == 01000u);
            // Made private once: a later start takes the settings without a word, and the
            // values others could have chosen are gone.
            TSettingsStore later;
            QVERIFY(later.TakeNotices().isEmpty());
            QCOMPARE(later.Read("ownerpass"), QString());
        } else {
            store.Write("Prefix", "changed");
            QCOMPARE(QSettings(file, QSettings::NativeFormat).value("Prefix").toString(), "enc_");
        }
    }

    void tamperedValueIsRejected_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("ciphertext byte") << 0;
        QTest::newRow("check byte") << 1;
        QTest::newRow("cut short") << 2;
        QTest::newRow("not base64") << 3;
        QTest::newRow("another key") << 4;
        QTest::newRow("key readable by others") << 5;
        QTest::newRow("key file missing") << 6;
        QTest::newRow("marker only") << 7;
    }
    void tamperedValueIsRejected() {
        QFETCH(int, change);
        TSettingsStore store;
        store.WritePassword("userpass", "secret");
        QString stored = store.Read("userpass");
        const auto marker = static_cast<qsizetype>(qstrlen(TPasswordProtection::Marker));
        const QString keyFile = store.Protection().KeyFile();
        switch (change) {
        case 0:
            stored = ReplacedAt(stored, marker + 25);
            break;
        case 1:
            stored = ReplacedAt(stored, stored.size() - 5);
            break;
        case 2:
            stored.chop(8);
            break;
        case 3:
            stored = QString(TPasswordProtection::Marker) + "@@not base64@@";
            break;
        case 4:
            QVERIFY(QFile::remove(keyFile));
            TSettingsStore().WritePassword("ownerpass", "other"); // makes a new key
            break;
        case 5:
            QVERIFY(QFile::setPermissions(keyFile,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
            break;
        case 6:
            QVERIFY(QFile::remove(keyFile));
            break;
        case 7:
            stored = TPasswordProtection::Marker;
            break;
        }
        store.Write("userpass", stored);
        // Unreadable, never an empty password; reading makes no new key.
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::Unreadable);
        QCOMPARE(store.ReadPassword("userpass").Password, QString());
        if (change == 6) QVERIFY(!QFile::exists(keyFile));
        // A key that others could read is replaced by a fresh one before it is used again.
        store.WritePassword("userpass", "renewed");
        QCOMPARE(store.ReadPassword("userpass").Password, QString("renewed"));
        QCOMPARE(QFileInfo(keyFile).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "SettingsStoreTest.moc"
