#pragma once
// Local users that the password and group databases know, for tests (run as root) of what
// depends on who is in a group: a user with a group of its own (its private group, as
// `useradd -U` makes one on Debian), whom another user may join. Each is added to the machine
// for the test's time and removed with its group when the object goes. Its user and group ids
// are one number, so OtherUsers.h's ForkAsUser runs as it.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class LocalUser {
  public:
    // Adds the user `name` (a short name no one uses) with a group of its own name and number,
    // without a home folder or a login shell. Added() tells whether it worked (root only).
    explicit LocalUser(std::string name) : name_(std::move(name)) {
        if (::geteuid() != 0)
            return;
        // A free number that is both a user id and a group id; processes of tests that run at
        // once start their search apart.
        id_t id = 61000 + static_cast<id_t>(::getpid() % 600) * 5;
        while (id < 64000 && (::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr))
            ++id;
        const std::string n = std::to_string(id);
        if (!Run("groupadd -g " + n + " " + name_))
            return;
        if (!Run("useradd -M -N -s /usr/sbin/nologin -u " + n + " -g " + n + " " + name_)) {
            Run("groupdel " + name_);
            return;
        }
        id_ = id;
    }
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;
    ~LocalUser() {
        if (!Added())
            return;
        Run("userdel " + name_);
        Run("groupdel " + name_);
    }

    bool Added() const { return id_ != 0; }
    uid_t Uid() const { return id_; }
    gid_t Gid() const { return id_; }
    const std::string& Name() const { return name_; }

    // Lists this user as a member of the group `group` (gpasswd -a). True when done.
    bool JoinGroup(const std::string& group) const {
        return Added() && Run("gpasswd -a " + name_ + " " + group + " >/dev/null");
    }

  private:
    // The databases are locked while another process changes them: a few tries.
    static bool Run(const std::string& command) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (std::system((command + " 2>/dev/null").c_str()) == 0)
                return true;
            ::usleep(100 * 1000);
        }
        return false;
    }

    std::string name_;
    id_t id_ = 0;
};

}  // namespace testsupport
