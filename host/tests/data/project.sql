-- A small project database, made with the sqlite3 program by the tests.
CREATE TABLE guideline (rec_id INTEGER PRIMARY KEY, line_name varchar(50), line_file TEXT,
                        is_active INTEGER, remark TEXT, operator_time datetime, seqno INTEGER);
INSERT INTO guideline VALUES (1, 'Hall', 'hall.gl', 1, 'Café tour', '2024-03-05 06:07:08', 1);
INSERT INTO guideline VALUES (2, 'Start', 'start.gl', -1, '', '2024-03-05 23:30:00', 2);
INSERT INTO guideline VALUES (3, 'Attic', 'attic.gl', 0, 'a]]>b', '2024-01-01 00:00:00', 1);

CREATE TABLE lib_modules (lib_id INTEGER, lib_name TEXT, link_src TEXT, lib_type INTEGER, display_name TEXT);
INSERT INTO lib_modules VALUES (2, 'Sofa "Deluxe" & <co>', 'lib\sofa.tre', 1, 'Sofa');
INSERT INTO lib_modules VALUES (1, 'Chair', 'lib\chair.tre', 0, 'Chair');
INSERT INTO lib_modules VALUES (3, 'Lamp', 'lib\lamp.tre', 0, NULL);

CREATE TABLE layout_objects (lib_name TEXT, object_name TEXT, tool_xml TEXT);
INSERT INTO layout_objects VALUES ('Chair', 'C2', '<design name="C2" reflib="Chair"><position x="1"/></design>');
INSERT INTO layout_objects VALUES ('Chair', 'C1', '<design name="C1" reflib="Chair"/>');
INSERT INTO layout_objects VALUES ('Lamp', 'L1', '');

CREATE TABLE property_group (group_id INTEGER, group_name TEXT, group_alias TEXT, sequence_num INTEGER);
INSERT INTO property_group VALUES (2, 'media', 'Media', 2);
INSERT INTO property_group VALUES (1, 'base', 'Base', 1);

CREATE TABLE properties (prop_id INTEGER, group_id INTEGER, prop_name TEXT, prop_alias TEXT,
                         data_type_id INTEGER, data_len INTEGER, ui_style INTEGER, sequence_num INTEGER);
INSERT INTO properties VALUES (10, 2, 'p_lview_img', 'Image', 1, 255, 1, 1);
INSERT INTO properties VALUES (11, 2, 'p_lview_html', 'Page', 1, 255, 1, 2);
INSERT INTO properties VALUES (12, 2, 'P_LVIEW_SWF', 'Flash', 1, 255, 1, 3);
INSERT INTO properties VALUES (13, 2, 'p_lview_flv', 'Video', 1, 255, 1, 4);
INSERT INTO properties VALUES (14, 1, 'p_weight', 'Weight', 2, 8, 2, 1);

CREATE TABLE prop_data_types (type_id INTEGER, type_name TEXT, type_alias TEXT);
INSERT INTO prop_data_types VALUES (1, 'string', 'Text');
INSERT INTO prop_data_types VALUES (2, 'float', 'Number');

CREATE TABLE properties_ui_style (id INTEGER, flag TEXT);
INSERT INTO properties_ui_style VALUES (1, 'edit');
INSERT INTO properties_ui_style VALUES (2, 'spin');

CREATE TABLE objects_properties (object_flag INTEGER, prop_id INTEGER, prop_value TEXT, status INTEGER);
INSERT INTO objects_properties VALUES (1001, 10, 'http://example.com/a.jpg', 1);
INSERT INTO objects_properties VALUES (1002, 11, 'door.html', 1);
INSERT INTO objects_properties VALUES (1003, 11, 'page.html?x=1&y=2', 1);
INSERT INTO objects_properties VALUES (1004, 10, 'first.jpg', 1);
INSERT INTO objects_properties VALUES (1005, 12, 'missing.swf', 1);
INSERT INTO objects_properties VALUES (1006, 10, 'door.html', 0);
INSERT INTO objects_properties VALUES (1007, 10, '', 1);
INSERT INTO objects_properties VALUES (-1, 10, 'c:\pics\a.jpg', 1);
INSERT INTO objects_properties VALUES (1011, 11, 'A.HTML?x=c:d', 1);
INSERT INTO objects_properties VALUES (1012, 14, 'heavy', 1);
INSERT INTO objects_properties VALUES (1004, 13, 'second.flv', 1);

-- Values of every storage class under several declared types.
CREATE TABLE samples (id INTEGER, f FLOAT, i INTEGER, g guid, b blob, v varchar(50), t text, n int64);
INSERT INTO samples VALUES (1, 0.25, 5000000000, X'00112233445566778899AABBCCDDEEFF', X'00FF10', X'0A0B', X'414243', 5000000000);
INSERT INTO samples VALUES (2, 12.5, -7, X'010203', NULL, 'plain', 'déjà vu', NULL);
INSERT INTO samples VALUES (3, 2.0, 0, NULL, X'', NULL, '', NULL);
INSERT INTO samples VALUES (4, 0.1, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO samples VALUES (5, -0.5, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO samples VALUES (6, 1e20, NULL, NULL, NULL, NULL, NULL, NULL);
