#include "Conveniences.h"

namespace vcl::webkit {

Policies::Policies(WebKitWebView* view) {
    signals_.emplace_back(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
}

// A document the engine cannot show is saved rather than dropped. Only the
// page's own: a frame does not start a download that way.
gboolean Policies::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        webkit_response_policy_decision_is_mime_type_supported(response))
        return FALSE;
    const guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
    if (status == 204 || status == 205 || status == 304) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

}  // namespace vcl::webkit
