// What the pre-rendered screens in index.html and the page's boot script share.

/** On the root: which pre-rendered screen it holds ("login" or "landing"). */
export const SCREEN_ATTR = "data-screen";
/** The template that holds the landing screen until a restored landing page takes it. */
export const LANDING_TEMPLATE_ID = "prerendered-landing";
/** Stands for the user name in the pre-rendered landing screen. */
export const NAME_MARK = "__korvane_user_name__";
