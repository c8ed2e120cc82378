#include "data/GameVersionModel.h"

#include "data/JsonFields.h"

namespace Quaverly::Keyfall {

#define KEYFALL_VERSION_FIELDS(F) F(config) F(store) F(achievement) F(leveltable) F(events) F(localization)

void to_json(nlohmann::ordered_json& json, const GameVersionModel& versions) {
    json = nlohmann::ordered_json::object();
#define F(field) JsonFields::Write(json, #field, versions.field);
    KEYFALL_VERSION_FIELDS(F)
#undef F
}

void from_json(const nlohmann::ordered_json& json, GameVersionModel& versions) {
    versions = GameVersionModel{};
#define F(field) JsonFields::Read(json, #field, versions.field);
    KEYFALL_VERSION_FIELDS(F)
#undef F
}

}  // namespace Quaverly::Keyfall
