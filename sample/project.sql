-- The sample project's database, made by the build with the sqlite3
-- program: one guideline and the media link of the door to a page.
CREATE TABLE guideline (rec_id INTEGER PRIMARY KEY, line_name varchar(50), line_file TEXT,
                        is_active INTEGER, remark TEXT, operator_time datetime, seqno INTEGER);
INSERT INTO guideline VALUES (1, 'Through the rooms', 'rooms.gl', 1, 'Ground floor and upstairs',
                              '2026-01-05 10:00:00', 1);

CREATE TABLE property_group (group_id INTEGER, group_name TEXT, group_alias TEXT, sequence_num INTEGER);
INSERT INTO property_group VALUES (1, 'media', 'Media', 1);

CREATE TABLE properties (prop_id INTEGER, group_id INTEGER, prop_name TEXT, prop_alias TEXT,
                         data_type_id INTEGER, data_len INTEGER, ui_style INTEGER, sequence_num INTEGER);
INSERT INTO properties VALUES (1, 1, 'p_lview_html', 'Page', 1, 255, 1, 1);

CREATE TABLE prop_data_types (type_id INTEGER, type_name TEXT, type_alias TEXT);
INSERT INTO prop_data_types VALUES (1, 'string', 'Text');

CREATE TABLE properties_ui_style (id INTEGER, flag TEXT);
INSERT INTO properties_ui_style VALUES (1, 'edit');

CREATE TABLE lib_modules (lib_id INTEGER, lib_name TEXT, link_src TEXT, lib_type INTEGER, display_name TEXT);
CREATE TABLE layout_objects (lib_name TEXT, object_name TEXT, tool_xml TEXT);

-- The door's object id: the hash of its name path and place in the sample
-- model, as the viewer prints it ("Clicked object ..."); the page opens when
-- the door is clicked.
CREATE TABLE objects_properties (object_flag INTEGER, prop_id INTEGER, prop_value TEXT, status INTEGER);
INSERT INTO objects_properties VALUES (3139711671, 1, 'door.html', 1);
