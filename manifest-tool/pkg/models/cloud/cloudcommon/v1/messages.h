#pragma once

#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Records shared by the cloud services' requests.
namespace kestrel::models::cloud::cloudcommon::v1 {

// The identity a request carries.
struct Identity {
    std::string OrganizationID;
    std::string TenantID;
    std::string SubjectID;
    std::string Subject;
    std::vector<std::string> Roles;
    std::vector<std::string> Permissions;
    std::string FirstName;
    std::string LastName;

    // A non-empty organisation replaces the current one; an empty one is ignored.
    Identity& WithOrganizationContext(const std::string& organizationID);
    // A new identity with the organisation, tenant and subject, and with
    // mapRoles also the roles; permissions and names are not carried over.
    Identity ToRequest(bool mapRoles) const;
    // Appends the names, duplicates kept.
    Identity& WithPermissions(const std::vector<std::string>& permissions);

    bool operator==(const Identity& other) const {
        return OrganizationID == other.OrganizationID && TenantID == other.TenantID && SubjectID == other.SubjectID &&
               Subject == other.Subject && Roles == other.Roles && Permissions == other.Permissions &&
               FirstName == other.FirstName && LastName == other.LastName;
    }
    bool operator!=(const Identity& other) const { return !(*this == other); }
};

// Whole-text patterns of the identifiers a valid identity carries.
inline constexpr const char* OrganizationIDPattern = "^org_[a-zA-Z0-9]{1,56}$";
inline constexpr const char* TenantIDPattern = "^ten[_-]{1}[a-zA-Z0-9_-]{1,56}$";

// A present identity whose organisation and tenant identifiers are well formed.
bool IsValid(const Identity* identity);
// None for a valid identity, else "valid identity required".
errors::MaybeError EnsureValid(const Identity* identity);
// Whether a present identity holds exactly the wanted permission.
bool HasPermission(const Identity* identity, const std::string& wanted);

} // namespace kestrel::models::cloud::cloudcommon::v1
